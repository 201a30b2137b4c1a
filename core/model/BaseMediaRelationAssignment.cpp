#include "model/BaseMediaRelationAssignment.h"

#include "model/MediaRelation.h"

QSet<QString> BaseMediaRelationAssignment::syncedToOneRelationNames() const
{
    return SyncedObject::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("mediaRelation")};
}

QSet<QString> BaseMediaRelationAssignment::requiredAttributesAfterSyncing() const
{
    return SyncedObject::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("mediaRelation")};
}

MediaRelation* BaseMediaRelationAssignment::mediaRelation() const
{
    return dynamic_cast<MediaRelation*>(toOne(QStringLiteral("mediaRelation")));
}
