#pragma once

#include <QVariantList>
#include <QVariantMap>

class Person;
class PersonContextViewFamilySearchInterface;
class PersonContextViewLocalPerson;

// A linked person's online families joined with its database families: an online family that is
// one of the database families adds its online-only partners and children to it, marks database
// relatives that may be the online ones ("possibleMatch"), and online-only families stand beside
// them.
namespace PersonContextViewLocalPersonOnlineFamilies {

// The card's families for the view: the database families merged with the online ones.
[[nodiscard]] QVariantList mergedFamilies(PersonContextViewLocalPerson* card, const QVariantList& localFamilies, bool asChild);
// The online families of the card's record in the reduced form; records not cached are asked for.
[[nodiscard]] QVariantList onlineFamilies(PersonContextViewLocalPerson* card, bool asChild);
// Matched and online-only families in the reverse online order, then the unmatched database ones.
[[nodiscard]] QVariantList mergeLocalArray(const QVariantList& local, const QVariantList& online,
                                           const PersonContextViewFamilySearchInterface* records);
// 0..1: half the first names' and half the last names' sound-alike similarity.
[[nodiscard]] float compareLocalPerson(const Person* person, const QVariantMap& personDictionary);

} // namespace PersonContextViewLocalPersonOnlineFamilies
