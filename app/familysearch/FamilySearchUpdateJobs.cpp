/*
 * Builds the XML write requests for the online family tree and runs the jobs that send them.
 * Update, relation and combine jobs check their subjects in start(), post a body through a
 * connection and go on in retrievedXMLDocument(). Compound jobs queue further jobs and take each
 * one off their list with subJobEnded() before they complete, fail or queue the next. Creating a
 * person is a chain: the upload, then linking the returned id, then the relation jobs, which need
 * that id. Local people are looked up again after an answer, because they can be deleted while a
 * request runs.
 */
#include "familysearch/FamilySearchUpdateJobs.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "foundation/UserDefaults.h"
#include "model/AdditionalName.h"
#include "model/DateParser.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"

#include <QLocale>
#include <QXmlStreamWriter>

namespace {

const QString kDefaultNamespace = QStringLiteral("http://api.familysearch.org/familytree/v2/schema");

// Reports an id in the server's answer that was not accepted. Callers end the job with it before
// any later step relies on that id.
Error refusedID()
{
    return Error(FamilySearchConnection::ErrorDomain, FamilySearchConnection::RequestRefusedError,
                 QStringLiteral("FamilySearch answered with an invalid record id."));
}

// Leaves the start tag of "person" open, so the caller must write its id or tempId attribute
// before any child element. The three elements opened here are closed by the caller's
// writeEndDocument().
void startBody(QXmlStreamWriter& xml)
{
    xml.setAutoFormatting(false);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("familytree"));
    xml.writeAttribute(QStringLiteral("xmlns"), familySearchTreeNamespace());
    xml.writeStartElement(QStringLiteral("persons"));
    xml.writeStartElement(QStringLiteral("person"));
}

// A model text as stored: none when the attribute holds no value.
std::optional<QString> storedText(const ManagedObject* object, const QString& key)
{
    const QVariant value = object->modelValue(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString familySearchTreeNamespace()
{
    // Read from the settings at each call, so a changed value applies to the next body that is
    // built. An empty value falls back to the default.
    const QString configured = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("familySearchTreeNamespace"));
    return configured.isEmpty() ? kDefaultNamespace : configured;
}

// Person update

void FamilySearchPersonUpdateJob::addObjectToUpdate(ManagedObject* object)
{
    // An object without a context could not be looked up again when the body is built, so it is
    // ignored.
    if (!object || !object->managedObjectContext())
        return;
    const ManagedObjectID id = object->objectID();
    // A second entry for the same object would write its name or event twice into one body.
    for (const auto& existing : std::as_const(m_objectsToUpdate)) {
        if (existing.objectID == id)
            return;
    }
    m_objectsToUpdate.append({object->managedObjectContext(), id});
}

QList<ManagedObject*> FamilySearchPersonUpdateJob::objectsToUpdateOfClass(const QString& entityName) const
{
    QList<ManagedObject*> objects;
    for (const auto& ref : m_objectsToUpdate) {
        // The QPointer turns null once the context is destroyed. Such entries are skipped here,
        // not removed from the list.
        if (!ref.context)
            continue;
        ManagedObject* object = ref.context->existingObjectWithID(ref.objectID);
        if (!object || object->isDeleted())
            continue;
        // An entity name other than these three matches nothing, so the result is an empty list.
        const bool matches = (entityName == QLatin1String("Person") && dynamic_cast<Person*>(object))
                             || (entityName == QLatin1String("AdditionalName") && dynamic_cast<AdditionalName*>(object))
                             || (entityName == QLatin1String("PersonEvent") && dynamic_cast<PersonEvent*>(object));
        if (matches)
            objects.append(object);
    }
    return objects;
}

// Serves a Person and an AdditionalName alike, because the parts are read from both through the
// same five attribute keys.
void FamilySearchPersonUpdateJob::writeName(QXmlStreamWriter& xml, const ManagedObject* name) const
{
    xml.writeStartElement(QStringLiteral("name"));
    xml.writeStartElement(QStringLiteral("value"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("Name"));
    xml.writeStartElement(QStringLiteral("forms"));
    xml.writeStartElement(QStringLiteral("form"));
    xml.writeStartElement(QStringLiteral("pieces"));
    const std::pair<const char*, const char*> parts[] = {
        {"Prefix", "namePrefix"}, {"Given", "firstName"}, {"Other", "nameMiddle"}, {"Family", "lastName"}, {"Suffix", "nameSuffix"}};
    for (const auto& [type, key] : parts) {
        // A part without a stored value gets no piece at all. With only firstName "Anna" and
        // lastName "Berg" stored, the form holds a Given piece and then a Family piece.
        const auto text = storedText(name, QString::fromLatin1(key));
        if (!text)
            continue;
        xml.writeStartElement(QStringLiteral("piece"));
        xml.writeAttribute(QStringLiteral("type"), QString::fromLatin1(type));
        xml.writeTextElement(QStringLiteral("predelimiters"), QString());
        xml.writeTextElement(QStringLiteral("value"), *text);
        xml.writeTextElement(QStringLiteral("postdelimiters"), QStringLiteral(" "));
        xml.writeEndElement();
    }
    xml.writeEndElement(); // pieces
    xml.writeEndElement(); // form
    xml.writeEndElement(); // forms
    xml.writeEndElement(); // value
    xml.writeEndElement(); // name
}

void FamilySearchPersonUpdateJob::writeEvent(QXmlStreamWriter& xml, const ManagedObject* object) const
{
    const auto* event = dynamic_cast<const PersonEvent*>(object);
    // httpBodyForUpdate() has already dropped events whose type maps to an empty string, so the
    // type attribute written below has a value.
    const QString type = FamilySearchCoordinator::FSEventTypeForGNREventType(object->value(QStringLiteral("type")).toInt());
    xml.writeStartElement(QStringLiteral("event"));
    xml.writeStartElement(QStringLiteral("value"));
    xml.writeAttribute(QStringLiteral("type"), type);
    xml.writeStartElement(QStringLiteral("date"));
    const QString text = object->value(QStringLiteral("date")).toString();
    if (!text.isEmpty()) {
        // A fixed English locale keeps the month names in the request independent of the user's
        // language.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // The first parse that succeeds decides the precision: the first one writes day, month and
        // year, the second only the year. When both fail, "normalized" is left out and the text
        // goes out as "original" alone.
        const QDateTime full = DateParser::dateFromString(text, true);
        if (full.isValid()) {
            xml.writeTextElement(QStringLiteral("normalized"), DateParser::stringFromDate(full, QStringLiteral("dd MMM yyyy"), english));
        } else if (const QDateTime partial = DateParser::dateFromString(text, false); partial.isValid()) {
            xml.writeTextElement(QStringLiteral("normalized"), DateParser::stringFromDate(partial, QStringLiteral("yyyy"), english));
        }
        xml.writeTextElement(QStringLiteral("original"), text);
    }
    xml.writeEndElement(); // date
    xml.writeStartElement(QStringLiteral("place"));
    xml.writeTextElement(QStringLiteral("original"), event ? event->locationString() : QString());
    xml.writeEndElement(); // place
    xml.writeEndElement(); // value
    xml.writeEndElement(); // event
}

// Each kind of object feeds different groups: a Person gives a name and a gender, an
// AdditionalName only a name, a PersonEvent only an event. Groups with no entries are left out of
// the body.
QByteArray FamilySearchPersonUpdateJob::httpBodyForUpdate() const
{
    const QString id = FamilySearchSubjects::onlineID(m_personToUpdate);
    const QList<ManagedObject*> persons = objectsToUpdateOfClass(QStringLiteral("Person"));
    const QList<ManagedObject*> names = objectsToUpdateOfClass(QStringLiteral("AdditionalName"));
    QList<ManagedObject*> events;
    // Events of a type the service does not know are never sent.
    for (ManagedObject* event : objectsToUpdateOfClass(QStringLiteral("PersonEvent"))) {
        if (!FamilySearchCoordinator::FSEventTypeForGNREventType(event->value(QStringLiteral("type")).toInt()).isEmpty())
            events.append(event);
    }

    QByteArray body;
    QXmlStreamWriter xml(&body);
    startBody(xml);
    // This must come directly after startBody(), while the "person" tag can still take attributes.
    // A missing online id marks the body as a creation, and start() chooses the address by the
    // same test.
    if (id.isEmpty())
        xml.writeAttribute(QStringLiteral("tempId"), QStringLiteral("newPerson"));
    else
        xml.writeAttribute(QStringLiteral("id"), id);
    xml.writeStartElement(QStringLiteral("assertions"));
    if (!persons.isEmpty() || !names.isEmpty() || !m_namesToDelete.isEmpty()) {
        xml.writeStartElement(QStringLiteral("names"));
        // Names of Person objects come before additional names, whatever the order in which the
        // objects were added.
        for (const ManagedObject* name : persons + names)
            writeName(xml, name);
        for (const QVariantMap& name : m_namesToDelete) {
            xml.writeStartElement(QStringLiteral("name"));
            xml.writeAttribute(QStringLiteral("action"), QStringLiteral("Delete"));
            // QXmlStreamWriter still accepts attributes for an empty element until something else
            // is written. The id therefore lands on "value", while the action above sits on
            // "name".
            xml.writeEmptyElement(QStringLiteral("value"));
            xml.writeAttribute(QStringLiteral("id"), name.value(QStringLiteral("ID")).toString());
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    if (!events.isEmpty() || !m_eventsToDelete.isEmpty()) {
        xml.writeStartElement(QStringLiteral("events"));
        for (const ManagedObject* event : std::as_const(events))
            writeEvent(xml, event);
        for (const QVariantMap& event : m_eventsToDelete) {
            xml.writeStartElement(QStringLiteral("event"));
            xml.writeAttribute(QStringLiteral("action"), QStringLiteral("Delete"));
            // As with names, the attributes that follow belong to "value" and not to "event".
            xml.writeEmptyElement(QStringLiteral("value"));
            xml.writeAttribute(QStringLiteral("type"), event.value(QStringLiteral("type")).toString());
            xml.writeAttribute(QStringLiteral("id"), event.value(QStringLiteral("ID")).toString());
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    if (!persons.isEmpty()) {
        xml.writeStartElement(QStringLiteral("genders"));
        for (const ManagedObject* object : persons) {
            const auto* person = dynamic_cast<const Person*>(object);
            xml.writeStartElement(QStringLiteral("gender"));
            xml.writeAttribute(QStringLiteral("tempId"), QStringLiteral("gender"));
            xml.writeStartElement(QStringLiteral("value"));
            xml.writeTextElement(QStringLiteral("type"), person && person->isFemale() ? QStringLiteral("Female") : QStringLiteral("Male"));
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // Closes whatever is still open, here "assertions", "person", "persons" and "familytree".
    xml.writeEndDocument();
    return body;
}

void FamilySearchPersonUpdateJob::start()
{
    BaseFamilySearchJob::start();
    // A restarted job must not offer the answer of its previous run through
    // returnedPersonDictionary().
    m_returned.reset();
    const bool isID = FamilySearchSubjects::isOnlineID(m_personToUpdate);
    // onlineID() is empty for an unlinked person and for a deleted one alike. This check tells
    // them apart: the unlinked person goes on to be created, the deleted one must not.
    if (!isID && !FamilySearchSubjects::localPerson(m_personToUpdate)) {
        failedWithError(std::nullopt); // no subject, or one deleted meanwhile
        return;
    }
    const QString id = FamilySearchSubjects::onlineID(m_personToUpdate);
    if (id.isEmpty() && (!m_namesToDelete.isEmpty() || !m_eventsToDelete.isEmpty())) {
        // Deletions belong to an existing record: never to the creation address.
        failedWithError(std::nullopt);
        return;
    }
    // The id becomes part of the request path, so it is checked before the address is built.
    if (!id.isEmpty() && !FamilySearchConnection::isValidID(id)) {
        failedWithError(Error(FamilySearchConnection::ErrorDomain, FamilySearchConnection::RequestRefusedError,
                              QStringLiteral("The request names an invalid record.")));
        return;
    }
    FamilySearchConnection* connection = newConnection();
    connection->setHTTPBodyForPost(httpBodyForUpdate());
    // Without an id the post goes to the general person address and creates a record. With an id
    // such as "ABC" it goes to "familytree/v2/person/ABC" and changes that one.
    connection->retrieveFunction(id.isEmpty() ? QStringLiteral("familytree/v2/person") : QStringLiteral("familytree/v2/person/") + id);
}

void FamilySearchPersonUpdateJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document,
                                                       FamilySearchConnection*)
{
    // Each node replaces the one before, so the last person in the answer is kept. An answer
    // without any leaves m_returned empty, and the job still completes.
    for (const XmlNode* node : document->nodesForPath(QStringLiteral("familytree/persons/person")))
        m_returned = FamilySearchCoordinator::personDictionaryFromPersonXMLNode(node);
    completed();
}

// Relation update

QByteArray FamilySearchRelationUpdateJob::httpBodyForSpouseRelation(const QString& spouseID, const QString& personID)
{
    QByteArray body;
    QXmlStreamWriter xml(&body);
    startBody(xml);
    xml.writeAttribute(QStringLiteral("id"), personID);
    xml.writeStartElement(QStringLiteral("relationships"));
    // The relative is named by id alone. The attribute has to follow at once, while the empty
    // element still accepts it.
    xml.writeEmptyElement(QStringLiteral("spouse"));
    xml.writeAttribute(QStringLiteral("id"), spouseID);
    xml.writeEndDocument();
    return body;
}

// The child is the "person" being written, and the parent appears only inside its relationships.
// Swapping the two arguments would reverse the relationship.
QByteArray FamilySearchRelationUpdateJob::httpBodyForParentRelation(const QString& parentID, const QString& childID)
{
    QByteArray body;
    QXmlStreamWriter xml(&body);
    startBody(xml);
    xml.writeAttribute(QStringLiteral("id"), childID);
    xml.writeStartElement(QStringLiteral("relationships"));
    xml.writeEmptyElement(QStringLiteral("parent"));
    xml.writeAttribute(QStringLiteral("id"), parentID);
    xml.writeEndDocument();
    return body;
}

void FamilySearchRelationUpdateJob::start()
{
    BaseFamilySearchJob::start();
    const QString p = FamilySearchSubjects::onlineID(m_relationPerson);
    const QString r = FamilySearchSubjects::onlineID(m_personToRelate);
    // Both sides need an online id. An empty one means that the subject is unset, unlinked or
    // deleted, and the job then fails without an error object.
    if (p.isEmpty() || r.isEmpty() || (m_relationType != 0 && m_relationType != 1)) {
        failedWithError(std::nullopt);
        return;
    }
    if (!FamilySearchConnection::isValidID(p) || !FamilySearchConnection::isValidID(r)) {
        failedWithError(Error(FamilySearchConnection::ErrorDomain, FamilySearchConnection::RequestRefusedError,
                              QStringLiteral("The request names an invalid record.")));
        return;
    }
    FamilySearchConnection* connection = newConnection();
    // The address and the body must name the two people in the same roles. With type 1, p = "A"
    // and r = "B", the address is "person/A/parent/B" and the body describes child A with parent
    // B. The body builders take the relative first, the address takes it last.
    if (m_relationType == 0) {
        connection->setHTTPBodyForPost(httpBodyForSpouseRelation(r, p));
        connection->retrieveFunction(QStringLiteral("familytree/v2/person/%1/spouse/%2").arg(p, r));
    } else {
        connection->setHTTPBodyForPost(httpBodyForParentRelation(r, p));
        connection->retrieveFunction(QStringLiteral("familytree/v2/person/%1/parent/%2").arg(p, r));
    }
}

// Jobs made of sub-jobs

FamilySearchCompoundJob::~FamilySearchCompoundJob()
{
    // The sub-jobs are shared and can outlive this object, while their callbacks capture it. They
    // have to be detached before it goes away.
    cancelSubJobs();
}

void FamilySearchCompoundJob::cleanup()
{
    cancelSubJobs();
    BaseFamilySearchJob::cleanup();
}

void FamilySearchCompoundJob::cancelSubJobs()
{
    // The list is moved out first, so that a call back into this object during cancelling cannot
    // change the list being walked.
    auto jobs = std::move(m_subJobs);
    m_subJobs.clear();
    for (auto& job : jobs) {
        // Detached before the cancel, so that the cancellation is not reported to this job.
        job->setDelegate(nullptr);
        job->cancel();
    }
}

void FamilySearchCompoundJob::queueSubJobs(const std::vector<std::shared_ptr<BaseFamilySearchJob>>& jobs)
{
    if (jobs.empty())
        return;
    m_subJobs.insert(m_subJobs.end(), jobs.begin(), jobs.end());
    // Set before anything is queued. A sub-job that ends at once clears the flag through
    // subJobEnded(), and setting it afterwards would switch it on again with nothing left to wait
    // for.
    setWaitingForSubJobs(true);
    FamilySearchCoordinator* c = coordinator();
    // Walks the caller's list and not m_subJobs, which subJobEnded() can shrink while this loop is
    // running.
    for (const auto& job : jobs) {
        // A sub-job that ends at once may finish the whole job from its callback. The remaining
        // ones are then no longer queued.
        if (isFinished() || !c)
            break;
        c->addJobToQueAndStartWhenReady(job);
    }
}

void FamilySearchCompoundJob::subJobEnded(BaseFamilySearchJob* job)
{
    // Matches by address, so a job that is not in the list changes nothing. Callbacks must come
    // through here before they test outstandingSubJobs(), or the count would still include the job
    // that has just ended.
    std::erase_if(m_subJobs, [job](const auto& j) { return j.get() == job; });
    if (m_subJobs.empty())
        setWaitingForSubJobs(false);
}

// Check and create relationships

void FamilySearchCheckAndCreatePersonRelationsJob::start()
{
    BaseFamilySearchJob::start();
    m_created.clear();
    Person* person = FamilySearchSubjects::localPerson(m_person);
    // Each relation job needs the online id of both people, so an unlinked person cannot have any
    // relationship written.
    if (!person || !person->isConnectedToFamilySearchPerson()) {
        failedWithError(std::nullopt);
        return;
    }
    auto linked = [](Person* p) { return p && !p->isDeleted() && p->isConnectedToFamilySearchPerson(); };
    // Only prepares and collects the job. Queuing waits until the whole list exists and each job
    // has its callbacks.
    auto make = [this](Person* relationPerson, Person* toRelate, qint32 type) {
        auto job = std::make_shared<FamilySearchRelationUpdateJob>(this);
        job->setRelationPerson(FamilySearchSubjects::forPerson(relationPerson));
        job->setPersonToRelate(FamilySearchSubjects::forPerson(toRelate));
        job->setRelationType(type);
        m_created.append(job);
    };
    for (Family* family : person->familiesWithPersonAsParent()) {
        if (Person* partner = family->partnerForPerson(person); linked(partner))
            make(person, partner, 0);
        for (Person* child : family->allChildsInFamily()) {
            // The child takes the role of relation person here, because type 1 makes the second
            // person a parent of the first. With one linked partner, two linked children and two
            // linked parents, m_created ends up with five jobs: one spouse, two from child to
            // person and two from person to parent.
            if (linked(child))
                make(child, person, 1);
        }
    }
    for (Family* family : person->familiesWithPersonAsChild()) {
        if (linked(family->man()))
            make(person, family->man(), 1);
        if (linked(family->woman()))
            make(person, family->woman(), 1);
    }
    // Without sub-jobs no callback would ever end this job, so it completes here.
    if (m_created.isEmpty()) {
        completed();
        return;
    }
    // A failed relationship is skipped; the job ends when every one has answered.
    for (const auto& job : std::as_const(m_created)) {
        // Only the callback that empties the list completes the job. With three relationships the
        // remaining counts are 2, 1 and 0, and the third answer ends it, whether it was a success
        // or a failure.
        job->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
            subJobEnded(j);
            if (outstandingSubJobs() == 0)
                completed();
        });
        job->setDidFailSelector([this](BaseFamilySearchJob* j, const std::optional<Error>&) {
            subJobEnded(j);
            if (outstandingSubJobs() == 0)
                completed();
        });
    }
    queueSubJobs({m_created.begin(), m_created.end()});
}

// Person creation

void FamilySearchCreatePersonJob::start()
{
    BaseFamilySearchJob::start();
    Person* person = FamilySearchSubjects::localPerson(m_person);
    // A person who is already linked is refused, because uploading it again would not be a
    // creation: the update job would write to the existing record.
    if (!person || person->isConnectedToFamilySearchPerson()) {
        failedWithError(std::nullopt);
        return;
    }
    auto update = std::make_shared<FamilySearchPersonUpdateJob>(this);
    // The person is set twice for different reasons. As the subject its missing id selects the
    // creation address, and as an object to update it puts its name and gender into the body.
    // Events and additional names are not added.
    update->setPersonToUpdate(m_person);
    update->addObjectToUpdate(person);
    update->setDidCompleteSelector([this](BaseFamilySearchJob* j) { personUpdateJobCompleted(j); });
    update->setDidFailSelector([this](BaseFamilySearchJob* j, const std::optional<Error>& error) {
        subJobEnded(j);
        failedWithError(error);
    });
    queueSubJob(update);
}

void FamilySearchCreatePersonJob::personUpdateJobCompleted(BaseFamilySearchJob* job)
{
    subJobEnded(job);
    // The lookup is repeated because the upload ran asynchronously and the person may be gone by
    // now.
    Person* person = FamilySearchSubjects::localPerson(m_person);
    const auto& returned = static_cast<FamilySearchPersonUpdateJob*>(job)->returnedPersonDictionary();
    if (!person) {
        failedWithError(std::nullopt); // deleted during the upload
        return;
    }
    if (returned && coordinator()) {
        // The id comes first: if it is refused, neither a version is stored nor any relationship
        // written.
        if (!coordinator()->assignIDFromPersonDictionary(*returned, person)) {
            failedWithError(refusedID());
            return;
        }
        coordinator()->assignVersionFromPersonDictionary(*returned, person);
    }
    // Queued only now, because the relation jobs read the online id from the person. If the answer
    // brought no person data and the person is still unlinked, this sub-job fails at its start and
    // the creation fails with it.
    auto relations = std::make_shared<FamilySearchCheckAndCreatePersonRelationsJob>(this);
    relations->setPersonForRelations(person);
    relations->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
        subJobEnded(j);
        completed();
    });
    relations->setDidFailSelector([this](BaseFamilySearchJob* j, const std::optional<Error>& error) {
        subJobEnded(j);
        failedWithError(error);
    });
    queueSubJob(relations);
}

// Persona combine

QByteArray FamilySearchPersonaCombineJob::httpBodyForUpdate() const
{
    Person* person = resultPerson();
    QByteArray body;
    QXmlStreamWriter xml(&body);
    startBody(xml);
    xml.writeAttribute(QStringLiteral("tempId"), QStringLiteral("NewPerson"));
    xml.writeStartElement(QStringLiteral("personas"));
    // The person's own record is written from its locally stored id and version. The further
    // records below bring theirs in their dictionaries.
    if (person) {
        xml.writeEmptyElement(QStringLiteral("persona"));
        xml.writeAttribute(QStringLiteral("version"), person->value(QStringLiteral("familySearchVersion")).toString());
        xml.writeAttribute(QStringLiteral("id"), person->value(QStringLiteral("familySearchID")).toString());
    }
    for (const QVariantMap& record : m_toCombine) {
        const QString version = record.value(QStringLiteral("version")).toString();
        const QString id = record.value(QStringLiteral("id")).toString();
        // A persona is written with both version and id. A record lacking either is logged and
        // left out, and the others are still sent.
        if (version.isEmpty() || id.isEmpty()) {
            // The record's id only: the rest is personal data.
            qInfo("Tried to combine a person record without id or version: %s", qPrintable(id));
            continue;
        }
        xml.writeEmptyElement(QStringLiteral("persona"));
        xml.writeAttribute(QStringLiteral("version"), version);
        xml.writeAttribute(QStringLiteral("id"), id);
    }
    xml.writeEndDocument();
    return body;
}

void FamilySearchPersonaCombineJob::start()
{
    BaseFamilySearchJob::start();
    Person* person = resultPerson();
    // The person's own record leads the combination: without its id and version there is none.
    if (!person || m_toCombine.isEmpty() || person->value(QStringLiteral("familySearchID")).toString().isEmpty()
        || person->value(QStringLiteral("familySearchVersion")).toString().isEmpty()) {
        failedWithError(std::nullopt);
        return;
    }
    FamilySearchConnection* connection = newConnection();
    connection->setHTTPBodyForPost(httpBodyForUpdate());
    // Posted to the general person address without an id, in line with the tempId in the body. The
    // id of the combined person comes back in the answer.
    connection->retrieveFunction(QStringLiteral("familytree/v2/person"));
}

void FamilySearchPersonaCombineJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document,
                                                         FamilySearchConnection*)
{
    Person* person = resultPerson();
    if (!person) {
        failedWithError(std::nullopt);
        return;
    }
    // The last person node decides. If the answer gives no id, the person keeps its present one
    // and the read below uses that.
    QString newID;
    for (const XmlNode* node : document->nodesForPath(QStringLiteral("familytree/persons/person")))
        newID = node->attribute(QStringLiteral("id"));
    if (!newID.isEmpty()) {
        // Checked before it is stored, because the person's id is used for the read that follows
        // and for later requests.
        if (!FamilySearchConnection::isValidID(newID)) {
            failedWithError(refusedID());
            return;
        }
        person->setFamilySearchID(newID);
    }
    // Only the id is taken from the answer to the combination. The version comes from a separate
    // read of the record.
    auto read = std::make_shared<FamilySearchPersonReadJob>(this);
    read->setFamilySearchID(person->value(QStringLiteral("familySearchID")).toString());
    read->setDidFoundResponseInCacheSelector({});
    read->setDidCompleteSelector([this](BaseFamilySearchJob* j) {
        subJobEnded(j);
        const auto& record = static_cast<FamilySearchPersonReadJob*>(j)->personDictionary();
        // The person may have been deleted during the read, and the read may have brought no
        // record. Neither counts as a failure: the job completes without assigning a version.
        if (Person* p = resultPerson(); p && record && coordinator())
            coordinator()->assignVersionFromPersonDictionary(*record, p);
        completed();
    });
    read->setDidFailSelector([this](BaseFamilySearchJob* j, const std::optional<Error>& error) {
        subJobEnded(j);
        failedWithError(error);
    });
    // The job's own request has been answered, so its connections are dropped before it starts to
    // wait for the sub-job.
    dropConnections();
    queueSubJob(read);
}
