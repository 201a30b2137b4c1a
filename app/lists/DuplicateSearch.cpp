/*
 * Finds likely double entries of the same person and merges a chosen pair.
 * personDictionariesForDuplicates starts a run and picks one of two routes: a search per person,
 * or a single fetch grouped by name codes that yields just counts at first. matchesOfRecord fills
 * in the match list of a record when it is first read. The groups stay behind after a grouped run
 * and serve later lookups, until a list is replaced, a merge succeeds or a new run starts. Pairs
 * whose births or deaths lie a century apart are filtered out on each route.
 */
#include "DuplicateSearch.h"

#include "MergePersonsController.h"

#include "model/Person.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "sync/ManagedObjectContext_SimilaritySearch.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace {

const QString FirstCodeKey = QStringLiteral("firstNameSoundex");
const QString LastCodeKey = QStringLiteral("lastNameSoundex");

// The stored code as the database compares it: a missing code equals only missing codes.
QString codeKey(const Person* person, const QString& key)
{
    const QVariant code = person->value(key);
    // The prefixes keep a missing code apart from stored text: null gives "N", while a stored "N"
    // gives "SN".
    return code.isNull() ? QStringLiteral("N") : QStringLiteral("S") + code.toString();
}

// Births (or deaths) a century apart are two lives, however alike the names.
constexpr qint64 kCenturyInDays = 36524;
// Marks an absent date. It must be tested before subtracting, because a difference with the
// smallest qint64 can overflow.
constexpr qint64 kNoDay = std::numeric_limits<qint64>::min();

struct LifeDays
{
    qint64 birth = kNoDay;
    qint64 death = kNoDay;
};

LifeDays lifeDays(const Person* person)
{
    LifeDays days;
    const QDateTime birth = person->birthDateAsDate();
    const QDateTime death = person->deathDateAsDate();
    if (birth.isValid())
        days.birth = birth.date().toJulianDay();
    if (death.isValid())
        days.death = death.date().toJulianDay();
    return days;
}

// An absent day on either side gives false. The limit is inclusive: 1 January 1800 to 1 January
// 1900 is exactly 36524 days and counts as apart.
bool centuryApart(qint64 a, qint64 b)
{
    return a != kNoDay && b != kNoDay && std::abs(a - b) >= kCenturyInDays;
}

bool livesCenturyApart(const LifeDays& a, const LifeDays& b)
{
    return centuryApart(a.birth, b.birth) || centuryApart(a.death, b.death);
}

} // namespace

bool DuplicateSearch::livesAreCenturyApart(const Person* a, const Person* b)
{
    return a && b && livesCenturyApart(lifeDays(a), lifeDays(b));
}

QVariantList DuplicateSearch::withoutLivesCenturyApart(const Person* person, QVariantList matches)
{
    const LifeDays mine = lifeDays(person);
    // Without either date nobody can be ruled out, so the dates of the matches need not be read.
    if (mine.birth == kNoDay && mine.death == kNoDay)
        return matches;
    matches.removeIf([&mine](const QVariant& match) {
        const auto* other = dynamic_cast<const Person*>(ManagedObject::fromVariant(match.toMap().value(QStringLiteral("Object"))));
        return other && livesCenturyApart(mine, lifeDays(other));
    });
    return matches;
}

// All persons of the database, grouped by their stored name codes; indexes are fetch positions.
struct DuplicateSearch::Groups
{
    // persons, firstCode and days grow together, so one position serves all three, and the lists
    // in byFirst and byLast hold such positions in ascending order.
    QList<Person*> persons;
    QHash<Person*, int> index;
    QHash<QString, QList<int>> byFirst;
    QHash<QString, QList<int>> byLast;
    QHash<QString, int> byBoth; // first and last code together
    QList<int> firstCode; // per person: its first-name group's number
    QList<LifeDays> days;  // per person
};

DuplicateSearch::DuplicateSearch(ManagedObjectContext* context) : m_context(context) {}

// Defined here because unique_ptr needs the complete Groups type to delete it.
DuplicateSearch::~DuplicateSearch() = default;

void DuplicateSearch::setPersonsArrayToSearchForDuplicates(const QList<Person*>& persons)
{
    m_personsToSearch = persons;
    m_groups.reset();
}

void DuplicateSearch::setPersonsToMatchAgainst(const std::optional<QList<Person*>>& persons)
{
    m_personsToMatchAgainst = persons;
    m_groups.reset();
}

QVariantList DuplicateSearch::findSimilarPersonsForPerson(Person* person)
{
    if (!person || person->isDeleted())
        return {};
    if (!m_personsToMatchAgainst)
        return m_groups ? groupedMatches(person)
                        : withoutLivesCenturyApart(person, SimilaritySearch::searchPersonsSimilarToPerson(m_context, person));
    const LifeDays mine = lifeDays(person);
    QVariantList matches;
    for (Person* candidate : *m_personsToMatchAgainst) {
        if (candidate == person || !candidate || candidate->isDeleted() || livesCenturyApart(mine, lifeDays(candidate)))
            continue;
        const float value = m_similarity ? m_similarity(person, candidate) : person->getSimilarity(candidate);
        // With the option on, a value of exactly 0.2 is dropped as well; with it off, 0.1 still
        // counts.
        if (value <= 0.0f || (m_dropPracticallyEmptyMatches && value <= 0.2f))
            continue;
        matches.append(QVariantMap{{QStringLiteral("Value"), value}, {QStringLiteral("Object"), candidate->variant()}});
    }
    return matches;
}

void DuplicateSearch::buildGroups()
{
    // Set even when there is no context or nothing is found, since groupedMatchCount dereferences
    // m_groups unchecked.
    m_groups = std::make_unique<Groups>();
    if (!m_context)
        return;
    FetchRequest request(QStringLiteral("Person"));
    request.setReturnsObjectsAsFaults(false);
    Error error;
    const QList<ManagedObject*> found = m_context->executeFetchRequest(request, &error);
    if (!error.isNull())
        qWarning().noquote() << "duplicate search:" << error.toString();
    Groups& g = *m_groups;
    g.persons.reserve(found.size());
    for (ManagedObject* o : found) {
        auto* p = dynamic_cast<Person*>(o);
        if (!p || p->isDeleted())
            continue;
        const int i = int(g.persons.size());
        g.persons.append(p);
        g.index.insert(p, i);
        const QString first = codeKey(p, FirstCodeKey);
        const QString last = codeKey(p, LastCodeKey);
        const auto known = g.byFirst.constFind(first);
        // Must run before byFirst gains this person: for a new code the group count is the next
        // free number. Codes A, B, A give 0, 1, 0, the third copying the number of the first
        // person in its group.
        g.firstCode.append(known == g.byFirst.cend() ? int(g.byFirst.size()) : g.firstCode.at(known->constFirst()));
        g.days.append(lifeDays(p));
        g.byFirst[first].append(i);
        g.byLast[last].append(i);
        // The zero character keeps the pairs distinct: codes "AS" with "B" and "A" with "SB" would
        // otherwise both join to "SASSB".
        ++g.byBoth[first + QChar(0) + last];
    }
}

// Gets the number from the groups alone, without scoring anyone; buildGroups must have run.
int DuplicateSearch::groupedMatchCount(Person* person) const
{
    const Groups& g = *m_groups;
    // An empty name takes no part, so persons lacking it are not counted as alike on that ground.
    const bool useFirst = !person->firstName().isEmpty();
    const bool useLast = !person->lastName().isEmpty();
    if (!g.index.contains(person) || (!useFirst && !useLast))
        return 0;
    const QString first = codeKey(person, FirstCodeKey);
    const QString last = codeKey(person, LastCodeKey);
    const int firstCount = useFirst ? int(g.byFirst.value(first).size()) : 0;
    const int lastCount = useLast ? int(g.byLast.value(last).size()) : 0;
    const int both = useFirst && useLast ? g.byBoth.value(first + QChar(0) + last) : 0;
    const int index = g.index.value(person);
    const LifeDays& mine = g.days.at(index);
    if (mine.birth == kNoDay && mine.death == kNoDay)
        // The person is in each group it is counted by, once.
        return firstCount + lastCount - both - 1;
    // Dated: those of a life a century away are no match.
    int count = 0;
    if (useFirst)
        for (int i : g.byFirst.value(first))
            count += i != index && !livesCenturyApart(mine, g.days.at(i));
    if (useLast) {
        const int myFirst = g.firstCode.at(index);
        // Members sharing the first-name group were counted in the loop above; comparing group
        // numbers avoids reading and comparing their codes again.
        for (int i : g.byLast.value(last))
            count += i != index && !(useFirst && g.firstCode.at(i) == myFirst) && !livesCenturyApart(mine, g.days.at(i));
    }
    return count;
}

QVariantList DuplicateSearch::groupedMatches(Person* person)
{
    const Groups& g = *m_groups;
    if (!g.index.contains(person))
        return withoutLivesCenturyApart(person, SimilaritySearch::searchPersonsSimilarToPerson(m_context, person));
    QList<int> members;
    if (!person->firstName().isEmpty())
        members += g.byFirst.value(codeKey(person, FirstCodeKey));
    if (!person->lastName().isEmpty())
        members += g.byLast.value(codeKey(person, LastCodeKey));
    // In database order, as the fetch of the similarity search returns them.
    std::sort(members.begin(), members.end());
    // std::unique removes only neighbouring repeats, so it relies on the sort before it.
    members.erase(std::unique(members.begin(), members.end()), members.end());
    QList<SyncedObject*> candidates;
    candidates.reserve(members.size());
    const LifeDays& mine = g.days.at(g.index.value(person));
    for (int i : members) {
        Person* candidate = g.persons.at(i);
        // Deletion is tested again because a record's matches can be read long after the groups
        // were built.
        if (candidate != person && !candidate->isDeleted() && !livesCenturyApart(mine, g.days.at(i)))
            candidates.append(candidate);
    }
    return SimilaritySearch::buildSortedResultsForObjects(candidates, person);
}

QList<DuplicateSearch::PersonRecord> DuplicateSearch::personDictionariesForDuplicates()
{
    const int total = int(m_personsToSearch.size());
    // A candidate list rules grouping out even when it is forced. Otherwise 63 persons are
    // searched one by one and 64 are grouped.
    const bool grouped = !m_personsToMatchAgainst && m_forceGrouped.value_or(total >= GroupedSearchThreshold);
    // Leftover groups would make findSimilarPersonsForPerson answer from the previous run.
    m_groups.reset();
    if (grouped)
        buildGroups();
    QList<PersonRecord> records;
    for (int k = 1; k <= total; ++k) {
        Person* p = m_personsToSearch.at(k - 1);
        PersonRecord record;
        record.personToSearch = p;
        // matches stays unset here, which tells matchesOfRecord to compute it later. Null or
        // deleted persons take the other branch and get an empty list.
        if (grouped && p && !p->isDeleted()) {
            record.foundMatchesCount = groupedMatchCount(p);
        } else {
            QVariantList matches = findSimilarPersonsForPerson(p);
            record.foundMatchesCount = int(matches.size());
            record.matches = std::move(matches);
        }
        if (!m_dropPracticallyEmptyMatches || record.foundMatchesCount > 0)
            records.append(std::move(record));
        if (m_progressWindow && k % 10 == 0)
            m_progressWindow->setProgress(float(k) * 100.0f / float(total));
    }
    return records;
}

const QVariantList& DuplicateSearch::matchesOfRecord(PersonRecord& record)
{
    if (!record.matches) {
        if (record.foundMatchesCount == 0 || !record.personToSearch || record.personToSearch->isDeleted())
            record.matches = QVariantList();
        else
            record.matches = findSimilarPersonsForPerson(record.personToSearch);
    }
    return *record.matches;
}

bool DuplicateSearch::replacePerson(Person* a, Person* b, QString* error)
{
    if (!a || !b || a == b)
        return false;
    MergePersonsController controller;
    if (!controller.mergePerson(b, a, error))
        return false;
    m_personsToSearch.removeAll(a);
    if (m_personsToMatchAgainst)
        m_personsToMatchAgainst->removeAll(a);
    // Partners and parents merged along with the two are gone as well.
    const auto gone = [](const Person* p) { return !p || p->isDeleted(); };
    // Runs after the explicit removal of a, so that one leaves the lists whether or not it reports
    // itself deleted.
    m_personsToSearch.removeIf(gone);
    if (m_personsToMatchAgainst)
        m_personsToMatchAgainst->removeIf(gone);
    m_groups.reset();
    return true;
}
