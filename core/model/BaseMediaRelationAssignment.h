#pragma once

#include "model/SyncedObject.h"

class MediaRelation;

// A detail of one media link (for pictures: the region that shows the record).
class BaseMediaRelationAssignment : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;

    [[nodiscard]] MediaRelation* mediaRelation() const;
};
