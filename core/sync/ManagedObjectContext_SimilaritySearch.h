#pragma once

#include <QSet>
#include <QVariantList>

class Family;
class ManagedObjectContext;
class Person;
class SyncedObject;

// Similar records in a context, as the merge's checks and the duplicate search ask for them. Results
// are maps {"Object": the record, "Value": the similarity as a float}, best first; no threshold.
namespace SimilaritySearch {

// Candidates share the first or last name's soundex code; empty for a person without both names.
[[nodiscard]] QVariantList searchPersonsSimilarToPerson(ManagedObjectContext* context, Person* person);
// Candidates share the man or the woman; empty for a family without both.
[[nodiscard]] QVariantList searchFamiliesSimilarToFamily(ManagedObjectContext* context, Family* family);
[[nodiscard]] QVariantList buildSortedResultsForObjects(const QList<SyncedObject*>& objects, SyncedObject* similarToObject);

} // namespace SimilaritySearch
