/*
 * Works through the persons of a database in small paced steps and collects those for whom the
 * FamilySearch service has something to report. A timed check runs a step when the request budget
 * allows; the step takes persons from the end of the work list and starts one read or match job,
 * whose end fills the results and posts notifications. Changes in the object context edit the same
 * two lists, so an edited person can come up for another look. Both lists hold object IDs that are
 * resolved again when needed, because a person may be deleted while a job runs. A task stops
 * itself when its work is used up.
 */
#include "familysearch/FamilySearchBackgroundTasks.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"
#include "objectstore/SortDescriptor.h"

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// A null person gives the same empty string as an unlinked one, so callers can pass the outcome of
// resolve() straight in and test once for both cases.
QString onlineID(const Person* person)
{
    return person ? person->value(QStringLiteral("familySearchID")).toString() : QString();
}

} // namespace

// FamilySearchPersonIDList

bool FamilySearchPersonIDList::append(const ManagedObjectID& id)
{
    if (m_live.contains(id))
        return false;
    // The sequence number ties an entry to one particular append. Append A (1), remove it, append
    // it again (2): both entries are still stored, but the hash holds 2, so just the later one
    // counts and A now stands at the end.
    const quint64 sequence = ++m_next;
    m_live.insert(id, sequence);
    m_entries.append({id, sequence});
    return true;
}

bool FamilySearchPersonIDList::remove(const ManagedObjectID& id)
{
    // Only the hash is touched here; the entry stays behind as stale. Searching the list for it
    // would make removal cost grow with the length.
    if (!m_live.remove(id))
        return false;
    compactIfSparse();
    return true;
}

std::optional<ManagedObjectID> FamilySearchPersonIDList::takeLast()
{
    // Stale entries met on the way are dropped for good, so the loop pays for each of them once.
    // It ends with nothing when no live entry is left.
    while (!m_entries.isEmpty()) {
        const auto [id, sequence] = m_entries.takeLast();
        const auto it = m_live.constFind(id);
        if (it != m_live.cend() && *it == sequence) {
            m_live.erase(it);
            return id;
        }
    }
    return std::nullopt;
}

QList<ManagedObjectID> FamilySearchPersonIDList::toList() const
{
    QList<ManagedObjectID> list;
    list.reserve(m_live.size());
    for (const auto& [id, sequence] : m_entries) {
        const auto it = m_live.constFind(id);
        if (it != m_live.cend() && *it == sequence)
            list.append(id);
    }
    return list;
}

void FamilySearchPersonIDList::clear()
{
    m_entries.clear();
    m_live.clear();
}

void FamilySearchPersonIDList::compactIfSparse()
{
    // Stale entries are dropped once they outnumber the live ones (amortised constant cost).
    if (m_entries.size() < 64 || m_entries.size() < 2 * m_live.size())
        return;
    QList<std::pair<ManagedObjectID, quint64>> kept;
    kept.reserve(m_live.size());
    for (const auto& entry : std::as_const(m_entries)) {
        const auto it = m_live.constFind(entry.first);
        if (it != m_live.cend() && *it == entry.second)
            kept.append(entry);
    }
    // The order of the live entries is kept, and their sequence numbers stay as they are, so the
    // hash needs no change.
    m_entries = std::move(kept);
}

// BaseFamilySearchBackgroundTask

BaseFamilySearchBackgroundTask::BaseFamilySearchBackgroundTask(FamilySearchCoordinator* coordinator)
    : m_coordinator(coordinator)
{
}

BaseFamilySearchBackgroundTask::~BaseFamilySearchBackgroundTask()
{
    // Virtual calls no longer reach subclasses at this point, hence the explicit name. Subclasses
    // with a running job therefore cancel it in their own destructors.
    BaseFamilySearchBackgroundTask::stop();
}

void BaseFamilySearchBackgroundTask::start()
{
    if (!m_isStopped)
        return;
    // The flag must be cleared before scheduling, because sheduleAction() does nothing for a
    // stopped task.
    m_isStopped = false;
    sheduleAction();
    backgroundTaskHasStarted();
}

void BaseFamilySearchBackgroundTask::stop()
{
    if (m_isStopped)
        return;
    m_isStopped = true;
    m_checkPending = false;
    // The timer itself is not cancelled. Raising the generation makes its callback do nothing, so
    // a stop followed quickly by a start doesn't leave two checks running side by side.
    ++m_checkGeneration;
    backgroundTaskHasStopped();
}

void BaseFamilySearchBackgroundTask::sheduleAction()
{
    const QString type = jobContingentUsageType();
    // At most one check is pending at a time. A task with an empty usage type is never paced and
    // so takes no steps by itself.
    if (m_isStopped || type.isEmpty() || m_checkPending || !m_coordinator)
        return;
    const int available = m_coordinator->availableContingentsForJobType(type);
    // Spreads the remaining units over a minute, keeping one back: 31 units give 60 / 30 = 2
    // seconds, 3 units give 30, and 8 units give 8.57, cut to 8. The first case also avoids a
    // division by zero at one unit.
    const int seconds = available <= 1 ? 60 : int(60.0f / float(available - 1));
    m_checkPending = true;
    const quint64 generation = ++m_checkGeneration;
    QPointer<BaseFamilySearchBackgroundTask> self(this);
    m_coordinator->singleShot(seconds * 1000, this, [self, generation] {
        if (self && self->m_checkGeneration == generation)
            self->checkPerformAction();
    });
}

void BaseFamilySearchBackgroundTask::checkPerformAction()
{
    if (m_isStopped)
        return;
    // Must be cleared before the sheduleAction() below, which refuses while a check is pending and
    // would end the chain of checks.
    m_checkPending = false;
    const QString type = jobContingentUsageType();
    if (type.isEmpty() || !m_coordinator)
        return;
    // With 3 units a step runs; with 2 it is skipped, but the next check is still scheduled, so
    // the task goes on once the budget recovers. If the step stopped the task, the scheduling call
    // returns without effect.
    if (m_coordinator->availableContingentsForJobType(type) > 2)
        performAction();
    sheduleAction();
}

void BaseFamilySearchBackgroundTask::backgroundTaskHasUpdatedResults()
{
    // The task passes itself as the sender, which lets an observer of several tasks tell them
    // apart.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskDidUpdateResults"), this);
}

void BaseFamilySearchBackgroundTask::backgroundTaskHasUpdatedCompletedTasks()
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskDidUpdateCompletedTasks"), this);
}

void BaseFamilySearchBackgroundTask::backgroundTaskHasFinished()
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskDidFinish"), this);
}

void BaseFamilySearchBackgroundTask::backgroundTaskHasStarted()
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskDidStart"), this);
}

void BaseFamilySearchBackgroundTask::backgroundTaskHasStopped()
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskDidStop"), this);
}

// FamilySearchPersonsBackgroundTask

FamilySearchPersonsBackgroundTask::FamilySearchPersonsBackgroundTask(FamilySearchCoordinator* coordinator)
    : BaseFamilySearchBackgroundTask(coordinator)
{
    if (ManagedObjectContext* c = context()) {
        m_contextObserver = NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, c, [this](const Notification& n) { objectsDidChange(n); });
    }
}

FamilySearchPersonsBackgroundTask::~FamilySearchPersonsBackgroundTask()
{
    // The callback uses the lists and virtual methods of this object, so it has to end before the
    // base destructor runs.
    m_contextObserver.reset();
}

ManagedObjectContext* FamilySearchPersonsBackgroundTask::context() const
{
    return coordinator() ? coordinator()->managedObjectContext() : nullptr;
}

// Returns null for an ID that no longer exists, is marked deleted or belongs to something other
// than a person. Callers must check, since any ID in the lists may have gone stale.
Person* FamilySearchPersonsBackgroundTask::resolve(const ManagedObjectID& id) const
{
    ManagedObjectContext* c = context();
    if (!c)
        return nullptr;
    ManagedObject* object = c->existingObjectWithID(id);
    if (!object || object->isDeleted())
        return nullptr;
    return dynamic_cast<Person*>(object);
}

void FamilySearchPersonsBackgroundTask::start()
{
    if (!isStopped())
        return;
    BaseFamilySearchBackgroundTask::start();
    // Work left over from an earlier stop is continued; the database is queried only when the list
    // is empty. Results of earlier runs are kept, and appending a person already among them
    // changes nothing.
    if (m_work.isEmpty()) {
        for (const ManagedObjectID& id : fetchWork())
            m_work.append(id);
    }
    // Progress starts again from zero here: with 6 persons left of 10, the new total is 6 and the
    // completed count 0.
    m_total = m_work.size();
}

// Persons that can't be resolved are left out, so the list may be shorter than
// totalNumberOfResults().
QList<Person*> FamilySearchPersonsBackgroundTask::resultPersons() const
{
    QList<Person*> persons;
    for (const ManagedObjectID& id : m_results.toList()) {
        if (Person* person = resolve(id))
            persons.append(person);
    }
    return persons;
}

// Posts nothing and doesn't stop the task; the caller has to do both where needed.
void FamilySearchPersonsBackgroundTask::clearAll()
{
    m_work.clear();
    m_results.clear();
    m_total = 0;
}

void FamilySearchPersonsBackgroundTask::objectsDidChange(const Notification& notification)
{
    bool resultRemovedFlag = false;
    // Picks the persons out of one change list. Other kinds of object fail the cast and are
    // skipped, and a missing key gives an empty list.
    auto persons = [&notification](const char* key) {
        QList<Person*> list;
        for (const QVariant& value : notification.userInfo.value(QString::fromLatin1(key)).toList()) {
            if (auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(value)))
                list.append(person);
        }
        return list;
    };
    for (Person* person : persons("inserted")) {
        const ManagedObjectID id = person->objectID();
        // The total grows only when the append really added someone, which keeps the completed
        // count (total less waiting) unchanged by new work.
        if (!m_work.contains(id) && qualifies(person) && m_work.append(id))
            ++m_total;
        if (m_results.contains(id)) {
            resultRemoved(person);
            m_results.remove(id);
            resultRemovedFlag = true;
        }
    }
    for (Person* person : persons("updated")) {
        const ManagedObjectID id = person->objectID();
        const bool waiting = m_work.contains(id);
        // Example: total 10 with 6 waiting means 4 done. If a waiting person stops qualifying, 5
        // wait and 5 count as done. A person already handled who still qualifies is queued again,
        // raising the total to 11.
        if (waiting && !qualifies(person))
            m_work.remove(id); // the total stays: it counts as done
        else if (!waiting && qualifies(person) && m_work.append(id))
            ++m_total;
        // An edited result is withdrawn because it was judged on the old data; the queueing above
        // has it checked again if it still qualifies. The hook runs before the ID leaves the
        // results so that a subclass can drop what it stored for the person.
        if (m_results.contains(id) && updateRemovesResult(person)) {
            resultRemoved(person);
            m_results.remove(id);
            resultRemovedFlag = true;
        }
    }
    for (Person* person : persons("deleted")) {
        const ManagedObjectID id = person->objectID();
        // Unlike an edit, a deletion lowers the total too: 10 with 6 waiting becomes 9 with 5
        // waiting, and the completed count stays at 4. A person no longer waiting leaves the total
        // alone.
        if (m_work.remove(id))
            --m_total;
        if (m_results.contains(id)) {
            resultRemoved(person);
            m_results.remove(id);
            resultRemovedFlag = true;
        }
    }
    // Wakes a stopped task, whatever stopped it. As the list is filled, start() skips the query: a
    // finished task woken by one edited person handles just that one, with a total of 1.
    if (isStopped() && !m_work.isEmpty())
        start();
    // One notification covers the whole change, however many results went, so observers rebuild
    // once.
    if (resultRemovedFlag)
        backgroundTaskHasUpdatedResults();
}

// FamilySearchBatchReadBackgroundTask

FamilySearchBatchReadBackgroundTask::~FamilySearchBatchReadBackgroundTask()
{
    cancelBatch();
}

bool FamilySearchBatchReadBackgroundTask::qualifies(const Person* person) const
{
    return !onlineID(person).isEmpty();
}

QList<ManagedObjectID> FamilySearchBatchReadBackgroundTask::fetchWork() const
{
    ManagedObjectContext* c = context();
    if (!c)
        return {};
    FetchRequest request(QStringLiteral("Person"));
    // This lets a person with an empty but non-null ID through, which qualifies() would not;
    // performAction() filters those out when it builds the batch.
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("familySearchID != NULL")));
    return c->executeFetchRequestForObjectIDs(request);
}

void FamilySearchBatchReadBackgroundTask::cancelBatch()
{
    // The member is emptied before cancel(), so anything the cancellation sets off finds no job
    // here.
    if (auto job = std::move(m_job)) {
        m_job.reset();
        job->setDelegate(nullptr);
        job->cancel();
    }
    m_batch.clear();
}

void FamilySearchBatchReadBackgroundTask::stop()
{
    // Runs before the base method, which returns early for a stopped task, so a job is cancelled
    // in that state too.
    cancelBatch();
    BaseFamilySearchBackgroundTask::stop();
}

void FamilySearchBatchReadBackgroundTask::performAction()
{
    // One job at a time: while a read is still running the step is skipped, and a later check
    // tries again.
    if (m_job || !coordinator())
        return;
    // Unknown limits read one person at a time, as the batch read does.
    const int restriction = coordinator()->restrictionForKey(QStringLiteral("person.max.ids"));
    const int batchSize = restriction > 0 ? restriction : 1;
    m_batch.clear();
    // Takes from the end, so with a limit of 3 and A to E waiting the batch is E, D, C. Persons
    // deleted or unlinked since they were queued are passed over without using a place.
    while (!m_work.isEmpty() && m_batch.size() < batchSize) {
        // The dereference relies on the loop condition: a list that isn't empty has a live entry,
        // so takeLast() returns a value.
        const ManagedObjectID id = *m_work.takeLast();
        if (!onlineID(resolve(id)).isEmpty())
            m_batch.append(id);
    }
    // The loop stops short of a full batch only when the work has run out, so an empty batch means
    // nothing is left. Observers hear of the finish before the stop.
    if (m_batch.isEmpty()) {
        backgroundTaskHasFinished();
        stop();
        return;
    }
    checkCurrentPersons();
}

void FamilySearchBatchReadBackgroundTask::checkCurrentPersons()
{
    auto job = std::make_shared<FamilySearchPersonBatchReadJob>(this);
    QStringList ids;
    for (const ManagedObjectID& id : std::as_const(m_batch))
        ids.append(onlineID(resolve(id)));
    job->setRefIDsToQuery(ids);
    job->setViewModes(viewModes());
    job->setPriority(0);
    job->setDidFoundResponseInCacheSelector({});
    job->setDidCompleteSelector([this](BaseFamilySearchJob*) { readJobCompleted(); });
    job->setDidFailSelector([this](BaseFamilySearchJob*, const std::optional<Error>&) { readJobFailed(); });
    // Stored before the job is queued, so that a job ending at once would already be found by the
    // completion handlers.
    m_job = job;
    coordinator()->addJobToQueAndStartWhenReady(job);
}

void FamilySearchBatchReadBackgroundTask::readJobCompleted()
{
    // The local pointer keeps the job and its records alive for the loop, while the empty member
    // lets the next step start a new read.
    auto job = std::move(m_job);
    m_job.reset();
    const QList<ManagedObjectID> batch = std::exchange(m_batch, {});
    bool appended = false;
    for (const ManagedObjectID& id : batch) {
        Person* person = resolve(id);
        if (!person)
            continue; // deleted while its batch was read
        // addResult() stands first on purpose: with the operands swapped, the short circuit would
        // skip it for everyone after the first new result.
        if (reportPerson(person, job ? job->personDictionaryForFamilySearchID(onlineID(person)) : std::nullopt))
            appended = addResult(id) || appended;
    }
    if (appended)
        backgroundTaskHasUpdatedResults();
    // Posted even when nobody was reported, because the progress has moved on all the same.
    backgroundTaskHasUpdatedCompletedTasks();
}

void FamilySearchBatchReadBackgroundTask::readJobFailed()
{
    m_job.reset();
    // The persons of a failed batch are not queued again. They count as done until an edit brings
    // them back or a start with an empty list fetches them anew.
    const QList<ManagedObjectID> batch = std::exchange(m_batch, {});
    QList<Person*> persons;
    for (const ManagedObjectID& id : batch) {
        if (Person* person = resolve(id))
            persons.append(person);
    }
    batchFailed(persons);
    backgroundTaskHasUpdatedCompletedTasks();
}

// FamilySearchCheckForPersonUpdatesBackgroundTask

QString FamilySearchCheckForPersonUpdatesBackgroundTask::localizedTaskName() const
{
    return localized("_FamilySearchCheckForPersonUpdatesBackgroundTask_TaskName");
}

QVariantMap FamilySearchCheckForPersonUpdatesBackgroundTask::viewModes() const
{
    // Only the version is compared, so names, events and genders are left out of the answer.
    return {{QStringLiteral("names"), QStringLiteral("none")},
            {QStringLiteral("events"), QStringLiteral("none")},
            {QStringLiteral("genders"), QStringLiteral("none")}};
}

// What can't be compared counts as updated: no record, a record without a version, or no version
// stored locally. Otherwise the versions are compared as text, so a stored number 12 equals an
// online "12".
bool FamilySearchCheckForPersonUpdatesBackgroundTask::reportPerson(Person* person, const std::optional<QVariantMap>& record)
{
    const QVariant local = person->value(QStringLiteral("familySearchVersion"));
    if (!record || !record->contains(QStringLiteral("version")) || local.isNull() || !local.isValid())
        return true;
    return record->value(QStringLiteral("version")).toString() != local.toString();
}

void FamilySearchCheckForPersonUpdatesBackgroundTask::batchFailed(const QList<Person*>& persons)
{
    // Online ids only: names are personal data.
    QStringList ids;
    for (const Person* person : persons)
        ids.append(onlineID(person));
    qInfo("Check Update Failed for Persons %s", qPrintable(ids.join(QStringLiteral(", "))));
}

// FamilySearchCheckForFurtherInformationBackgroundTask

const char* const FamilySearchCheckForFurtherInformationBackgroundTask::EventsKey = "familySearchBackgroundTaskCheckFurtherInfoEvents";
// Go by the constants, not by the last word of the texts: the one ending in "Parents" switches own
// families. The texts are the keys of the stored settings, so changing them would lose the user's
// choices.
const char* const FamilySearchCheckForFurtherInformationBackgroundTask::ParentsKey = "familySearchBackgroundTaskCheckFurtherInfoParters";
const char* const FamilySearchCheckForFurtherInformationBackgroundTask::OwnFamiliesKey = "familySearchBackgroundTaskCheckFurtherInfoParents";

FamilySearchCheckForFurtherInformationBackgroundTask::FamilySearchCheckForFurtherInformationBackgroundTask(
    FamilySearchCoordinator* coordinator)
    : FamilySearchBatchReadBackgroundTask(coordinator)
{
    // A change of any of the three switches can alter the verdict on persons already checked, so
    // each one restarts the whole check.
    for (const char* key : {EventsKey, ParentsKey, OwnFamiliesKey}) {
        m_switchObservers.push_back(UserDefaults::standardUserDefaults().observeKey(
            QString::fromLatin1(key), [this](const QVariant&) { switchChanged(); }));
    }
}

QString FamilySearchCheckForFurtherInformationBackgroundTask::localizedTaskName() const
{
    return localized("_FamilySearchCheckForFurtherInformationBackgroundTask_TaskName");
}

QVariantMap FamilySearchCheckForFurtherInformationBackgroundTask::viewModes() const
{
    return {{QStringLiteral("names"), QStringLiteral("none")},
            {QStringLiteral("events"), QStringLiteral("all")},
            {QStringLiteral("genders"), QStringLiteral("none")},
            {QStringLiteral("parents"), QStringLiteral("all")}};
}

bool FamilySearchCheckForFurtherInformationBackgroundTask::hasFurtherInformationForPerson(const Person* person,
                                                                                        const QVariantMap& record)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Only a missing kind of event counts. A person with a local birth and no death is reported
    // for an online death with a place, but not for an online birth with another date. Online
    // events with neither date nor place tell nothing new and are skipped.
    if (defaults.boolForKey(QString::fromLatin1(EventsKey))) {
        const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
        const int death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
        const bool hasBirth = person->firstEventOfType(birth) != nullptr;
        const bool hasDeath = person->firstEventOfType(death) != nullptr;
        for (const QVariant& value : record.value(QStringLiteral("events")).toList()) {
            const QVariantMap event = value.toMap();
            if (event.value(QStringLiteral("date")).toString().isEmpty() && event.value(QStringLiteral("place")).toString().isEmpty())
                continue;
            const int type = event.value(QStringLiteral("gnrType")).toInt();
            if ((type == birth && !hasBirth) || (type == death && !hasDeath))
                return true;
        }
    }
    // Reported only when the person has no such family locally at all; a further online family
    // beside a local one doesn't count. The own families below follow the same rule.
    if (defaults.boolForKey(QString::fromLatin1(ParentsKey)) && person->familiesWithPersonAsChild().isEmpty()
        && !record.value(QStringLiteral("familiesAsChild")).toList().isEmpty())
        return true;
    if (defaults.boolForKey(QString::fromLatin1(OwnFamiliesKey)) && person->familiesWithPersonAsParent().isEmpty()
        && !record.value(QStringLiteral("familiesAsParent")).toList().isEmpty())
        return true;
    return false;
}

bool FamilySearchCheckForFurtherInformationBackgroundTask::reportPerson(Person* person, const std::optional<QVariantMap>& record)
{
    if (!record || !hasFurtherInformationForPerson(person, *record))
        return false;
    // Kept so that furtherInformationDictionaryForPerson() can answer later without another
    // request.
    m_records.insert(onlineID(person), *record);
    return true;
}

// Needs both a current result and a record under the person's present online ID. A relinked person
// may still be listed as a result and yet get nothing here.
std::optional<QVariantMap> FamilySearchCheckForFurtherInformationBackgroundTask::furtherInformationDictionaryForPerson(
    const Person* person) const
{
    if (!person || !m_results.contains(person->objectID()))
        return std::nullopt;
    const auto it = m_records.constFind(onlineID(person));
    if (it == m_records.cend())
        return std::nullopt;
    return *it;
}

// Example: reported under ID A, a plain edit finds the record of A and withdraws the result; after
// relinking to B there is no record of B, so the result stays.
bool FamilySearchCheckForFurtherInformationBackgroundTask::updateRemovesResult(const Person* person) const
{
    // A person unlinked or relinked keeps its report: its stored record is under the old id.
    const QString id = onlineID(person);
    return !id.isEmpty() && m_records.contains(id);
}

void FamilySearchCheckForFurtherInformationBackgroundTask::resultRemoved(const Person* person)
{
    m_records.remove(onlineID(person));
}

void FamilySearchCheckForFurtherInformationBackgroundTask::switchChanged()
{
    // The running read goes first, so that its answer can't put results judged by the old switches
    // into the emptied lists.
    cancelBatch();
    // Emptying the work list as well makes start() query all linked persons again instead of
    // continuing with the rest.
    clearAll();
    m_records.clear();
    backgroundTaskHasUpdatedResults();
    // start() ignores a running task, so the stop has to come first. A task that was already
    // stopped gets started here as well.
    stop();
    start();
}

// FamilySearchMatchPersonsBackgroundTask

FamilySearchMatchPersonsBackgroundTask::~FamilySearchMatchPersonsBackgroundTask()
{
    // The base destructor can't reach this class's stop(), so the job, whose handlers capture this
    // object, is cancelled here.
    if (auto job = std::move(m_job)) {
        job->setDelegate(nullptr);
        job->cancel();
    }
}

QString FamilySearchMatchPersonsBackgroundTask::localizedTaskName() const
{
    return localized("_FamilySearchMatchPersonsBackgroundTask_TaskName");
}

bool FamilySearchMatchPersonsBackgroundTask::qualifies(const Person* person) const
{
    return onlineID(person).isEmpty();
}

QList<ManagedObjectID> FamilySearchMatchPersonsBackgroundTask::fetchWork() const
{
    ManagedObjectContext* c = context();
    if (!c)
        return {};
    FetchRequest request(QStringLiteral("Person"));
    // Narrower than qualifies(), which asks only for a missing link: persons who arrive through
    // change notifications need neither events nor a birth date.
    request.setPredicate(Predicate::predicateWithFormat(
        QStringLiteral("familySearchID == NULL AND events.@count > 0 AND cached_birthDate != NULL")));
    // Steps take from the end: the first birth-date text is matched first.
    request.setSortDescriptors({SortDescriptor(QStringLiteral("cached_birthDate"), false)});
    // Texts 1700, 1750 and 1800 arrive as 1800, 1750, 1700, and takeLast() then yields 1700.
    // Persons appended later stand behind them and are matched before the rest.
    return c->executeFetchRequestForObjectIDs(request);
}

void FamilySearchMatchPersonsBackgroundTask::stop()
{
    if (auto job = std::move(m_job)) {
        m_job.reset();
        job->setDelegate(nullptr);
        job->cancel();
    }
    m_current.reset();
    BaseFamilySearchBackgroundTask::stop();
}

void FamilySearchMatchPersonsBackgroundTask::performAction()
{
    if (m_job || !coordinator())
        return;
    m_current.reset();
    // Skips persons who were deleted or linked while they waited, until one is left to match or
    // the list is empty.
    while (auto id = m_work.takeLast()) {
        Person* person = resolve(*id);
        if (person && onlineID(person).isEmpty()) {
            m_current = *id;
            break;
        }
    }
    if (!m_current) {
        backgroundTaskHasFinished();
        stop();
        return;
    }
    auto job = std::make_shared<FamilySearchPersonMatchJob>(this);
    job->setPersonToMatch(FamilySearchSubjects::forPerson(resolve(*m_current)));
    job->setDidFoundResponseInCacheSelector({});
    // Success and failure share one handler, since both must free the job and the current person
    // before the next step can run.
    job->setDidCompleteSelector([this](BaseFamilySearchJob*) { matchJobEnded(true); });
    job->setDidFailSelector([this](BaseFamilySearchJob*, const std::optional<Error>&) { matchJobEnded(false); });
    m_job = job;
    coordinator()->addJobToQueAndStartWhenReady(job);
}

void FamilySearchMatchPersonsBackgroundTask::matchJobEnded(bool completed)
{
    auto job = std::move(m_job);
    m_job.reset();
    // Taken out together with the job, so the task is idle again before the notifications below.
    // After a failure the person is dropped unreported and counts as done.
    const auto current = std::exchange(m_current, std::nullopt);
    bool appended = false;
    // A person deleted while it was matched is not reported.
    if (completed && job && current && resolve(*current) && !job->foundPersonDictionaries().isEmpty())
        appended = addResult(*current);
    if (appended)
        backgroundTaskHasUpdatedResults();
    backgroundTaskHasUpdatedCompletedTasks();
}
