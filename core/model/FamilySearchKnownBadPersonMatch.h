#pragma once

#include "model/SyncedObject.h"

// An online-tree person that the user rejected as a match for a local person.
class FamilySearchKnownBadPersonMatch : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    void awakeFromInsert() override;

    // Merge rules (core/sync/FamilySearchKnownBadPersonMatch_Merge.cpp).
    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;
    bool shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext) override;
};
