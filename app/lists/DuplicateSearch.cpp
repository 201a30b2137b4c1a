#include "DuplicateSearch.h"

#include "MergePersonsController.h"

#include "model/Person.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "sync/ManagedObjectContext_SimilaritySearch.h"

#include <QDebug>

#include <algorithm>

namespace {

const QString FirstCodeKey = QStringLiteral("firstNameSoundex");
const QString LastCodeKey = QStringLiteral("lastNameSoundex");

// The stored code as the database compares it: a missing code equals only missing codes.
QString codeKey(const Person* person, const QString& key)
{
    const QVariant code = person->value(key);
    return code.isNull() ? QStringLiteral("N") : QStringLiteral("S") + code.toString();
}

} // namespace

// All persons of the database, grouped by their stored name codes; indexes are fetch positions.
struct DuplicateSearch::Groups
{
    QList<Person*> persons;
    QHash<Person*, int> index;
    QHash<QString, QList<int>> byFirst;
    QHash<QString, QList<int>> byLast;
    QHash<QString, int> byBoth; // first and last code together
};

DuplicateSearch::DuplicateSearch(ManagedObjectContext* context) : m_context(context) {}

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
        return m_groups ? groupedMatches(person) : SimilaritySearch::searchPersonsSimilarToPerson(m_context, person);
    QVariantList matches;
    for (Person* candidate : *m_personsToMatchAgainst) {
        if (candidate == person || !candidate || candidate->isDeleted())
            continue;
        const float value = m_similarity ? m_similarity(person, candidate) : person->getSimilarity(candidate);
        if (value <= 0.0f || (m_dropPracticallyEmptyMatches && value <= 0.2f))
            continue;
        matches.append(QVariantMap{{QStringLiteral("Value"), value}, {QStringLiteral("Object"), candidate->variant()}});
    }
    return matches;
}

void DuplicateSearch::buildGroups()
{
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
        g.byFirst[first].append(i);
        g.byLast[last].append(i);
        ++g.byBoth[first + QChar(0) + last];
    }
}

int DuplicateSearch::groupedMatchCount(Person* person) const
{
    const Groups& g = *m_groups;
    const bool useFirst = !person->firstName().isEmpty();
    const bool useLast = !person->lastName().isEmpty();
    if (!g.index.contains(person) || (!useFirst && !useLast))
        return 0;
    const QString first = codeKey(person, FirstCodeKey);
    const QString last = codeKey(person, LastCodeKey);
    const int firstCount = useFirst ? int(g.byFirst.value(first).size()) : 0;
    const int lastCount = useLast ? int(g.byLast.value(last).size()) : 0;
    const int both = useFirst && useLast ? g.byBoth.value(first + QChar(0) + last) : 0;
    // The person is in each group it is counted by, once.
    return firstCount + lastCount - both - 1;
}

QVariantList DuplicateSearch::groupedMatches(Person* person)
{
    const Groups& g = *m_groups;
    if (!g.index.contains(person))
        return SimilaritySearch::searchPersonsSimilarToPerson(m_context, person);
    QList<int> members;
    if (!person->firstName().isEmpty())
        members += g.byFirst.value(codeKey(person, FirstCodeKey));
    if (!person->lastName().isEmpty())
        members += g.byLast.value(codeKey(person, LastCodeKey));
    // In database order, as the fetch of the similarity search returns them.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    QList<SyncedObject*> candidates;
    candidates.reserve(members.size());
    for (int i : members) {
        Person* candidate = g.persons.at(i);
        if (candidate != person && !candidate->isDeleted())
            candidates.append(candidate);
    }
    return SimilaritySearch::buildSortedResultsForObjects(candidates, person);
}

QList<DuplicateSearch::PersonRecord> DuplicateSearch::personDictionariesForDuplicates()
{
    const int total = int(m_personsToSearch.size());
    const bool grouped = !m_personsToMatchAgainst && m_forceGrouped.value_or(total >= GroupedSearchThreshold);
    m_groups.reset();
    if (grouped)
        buildGroups();
    QList<PersonRecord> records;
    for (int k = 1; k <= total; ++k) {
        Person* p = m_personsToSearch.at(k - 1);
        PersonRecord record;
        record.personToSearch = p;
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
    m_personsToSearch.removeIf(gone);
    if (m_personsToMatchAgainst)
        m_personsToMatchAgainst->removeIf(gone);
    m_groups.reset();
    return true;
}
