#include "sync/ManagedObjectContext_SimilaritySearch.h"

#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDebug>

#include <algorithm>

namespace SimilaritySearch {

namespace {

QVariantList search(ManagedObjectContext* context, SyncedObject* object, const QString& entity,
                    const std::vector<PredicatePtr>& alternatives, const char* what)
{
    if (alternatives.empty() || !context)
        return {};
    FetchRequest request(entity);
    PredicatePtr either = alternatives.size() == 1 ? alternatives.front() : Predicate::orPredicate(alternatives);
    request.setPredicate(Predicate::andPredicate(
        {either, Predicate::predicateWithFormat(QStringLiteral("SELF!=%@"), {object->variant()})}));
    // With their values: scoring reads every candidate.
    request.setReturnsObjectsAsFaults(false);
    request.setIncludesPropertyValues(true);
    Error error;
    const QList<ManagedObject*> found = context->executeFetchRequest(request, &error);
    if (!error.isNull()) {
        qWarning().noquote() << QStringLiteral("error in %1:%2: %3")
                                    .arg(QString::fromLatin1(what), object->globalID(), error.toString());
        return {};
    }
    QList<SyncedObject*> candidates;
    candidates.reserve(found.size());
    for (ManagedObject* o : found) {
        if (auto* synced = dynamic_cast<SyncedObject*>(o); synced && !o->isDeleted())
            candidates.append(synced);
    }
    return buildSortedResultsForObjects(candidates, object);
}

} // namespace

QVariantList searchPersonsSimilarToPerson(ManagedObjectContext* context, Person* person)
{
    if (!person)
        return {};
    std::vector<PredicatePtr> alternatives;
    if (!person->firstName().isEmpty())
        alternatives.push_back(Predicate::predicateWithFormat(QStringLiteral("firstNameSoundex=%@"),
                                                              {person->value(QStringLiteral("firstNameSoundex"))}));
    if (!person->lastName().isEmpty())
        alternatives.push_back(Predicate::predicateWithFormat(QStringLiteral("lastNameSoundex=%@"),
                                                              {person->value(QStringLiteral("lastNameSoundex"))}));
    return search(context, person, QStringLiteral("Person"), alternatives, "searchPersonsSimilarToPerson");
}

QVariantList searchFamiliesSimilarToFamily(ManagedObjectContext* context, Family* family)
{
    if (!family)
        return {};
    std::vector<PredicatePtr> alternatives;
    if (Person* man = family->man())
        alternatives.push_back(Predicate::predicateWithFormat(QStringLiteral("man=%@"), {man->variant()}));
    if (Person* woman = family->woman())
        alternatives.push_back(Predicate::predicateWithFormat(QStringLiteral("woman=%@"), {woman->variant()}));
    return search(context, family, QStringLiteral("Family"), alternatives, "searchFamiliesSimilarToFamily");
}

QVariantList buildSortedResultsForObjects(const QList<SyncedObject*>& objects, SyncedObject* similarToObject)
{
    std::vector<std::pair<float, SyncedObject*>> scored;
    scored.reserve(objects.size());
    for (SyncedObject* candidate : objects)
        scored.emplace_back(similarToObject->getSimilarity(candidate), candidate);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QVariantList results;
    results.reserve(qsizetype(scored.size()));
    for (const auto& [value, object] : scored)
        results.append(QVariantMap{{QStringLiteral("Object"), object->variant()}, {QStringLiteral("Value"), value}});
    return results;
}

} // namespace SimilaritySearch
