#include "model/FamilySearchKnownBadPersonMatch.h"

#include "sync/SyncMergeSupport_p.h"

#include <QDateTime>

using namespace SyncMerge;

namespace {
// The entity has no class in the records library; it gets this one when the library loads.
const bool s_registered = (ManagedObject::registerClass<FamilySearchKnownBadPersonMatch>(
                               QStringLiteral("FamilySearchKnownBadPersonMatch")),
                           true);
}

// Every match carries the moment it was made, whoever inserts it; the stamp is logged like a user's change
// so that a client copy sends it along with the insertion.
void FamilySearchKnownBadPersonMatch::awakeFromInsert()
{
    SyncedObject::awakeFromInsert();
    setPrimitiveValue(QDateTime::currentDateTimeUtc(), QStringLiteral("creationDate"));
    logChangeOfSyncedAttribute(QStringLiteral("creationDate"));
}

QSet<QString> FamilySearchKnownBadPersonMatch::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames() + QSet<QString>{QStringLiteral("creationDate"), QStringLiteral("familySearchID")};
}

// The model names the relationship "person".
QSet<QString> FamilySearchKnownBadPersonMatch::syncedToOneRelationNames() const
{
    return SyncedObject::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("person")};
}

QSet<QString> FamilySearchKnownBadPersonMatch::requiredAttributesAfterSyncing() const
{
    return SyncedObject::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("person")};
}

bool FamilySearchKnownBadPersonMatch::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects,
                                                                  ManagedObjectContext* withClientContext)
{
    if (SyncedObject::shouldBeDeletedAfterSyncing(affectedObjects, withClientContext))
        return true;
    const QList<ManagedObject*> same =
        fetch(managedObjectContext(), entity()->name(), QStringLiteral("person=%@ AND familySearchID=%@"),
              {objectArgument(SyncMerge::toOne(this, QStringLiteral("person"))), value(QStringLiteral("familySearchID"))}, false);
    return same.size() > 1;
}
