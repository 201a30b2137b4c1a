#pragma once

#include <QList>

class ManagedObject;
class ManagedObjectContext;

// ContextPersons: the person records of a family database. List and count fetches ask for the
// entity alone and load faults; fetch errors give an empty result.
namespace ContextPersons {
ManagedObject* createNewPerson(ManagedObjectContext* context);
void removePerson(ManagedObjectContext* context, ManagedObject* person);
[[nodiscard]] QList<ManagedObject*> allPersonsInContext(ManagedObjectContext* context);
[[nodiscard]] ManagedObject* anyPersonInContext(ManagedObjectContext* context);
// Counted in the store, without creating objects.
[[nodiscard]] qint64 personCountInContext(ManagedObjectContext* context);
// The person flagged "isStartPerson"; the last one fetched when several are; null when none.
[[nodiscard]] ManagedObject* startPerson(ManagedObjectContext* context);
// Clears the flag on the current start person, then sets it on `person`; null only clears.
void setStartPerson(ManagedObjectContext* context, ManagedObject* person);
}
