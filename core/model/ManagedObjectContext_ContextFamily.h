#pragma once

#include <QList>

class ManagedObject;
class ManagedObjectContext;

// ContextFamily: the family records of a family database.
namespace ContextFamily {
ManagedObject* createNewFamily(ManagedObjectContext* context);
// One new child relation per child, in order, then the family of the next operation.
ManagedObject* createNewFamilyWithPersonAsMan(ManagedObjectContext* context, ManagedObject* man, ManagedObject* woman,
                                              const QList<ManagedObject*>& andChildren);
// `man` and `woman` may be null.
ManagedObject* createNewFamilyWithPersonAsManAndChildRelations(ManagedObjectContext* context, ManagedObject* man,
                                                               ManagedObject* woman,
                                                               const QList<ManagedObject*>& andChildRelations);
void removeFamily(ManagedObjectContext* context, ManagedObject* family);
[[nodiscard]] QList<ManagedObject*> allFamiliesInContext(ManagedObjectContext* context);
[[nodiscard]] ManagedObject* anyFamilyInContext(ManagedObjectContext* context);
[[nodiscard]] qint64 familyCountInContext(ManagedObjectContext* context);
}
