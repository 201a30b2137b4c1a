#pragma once

#include "model/BaseObject.h"

class Source;
class SourceContainer;

// One citation: a record cites a source, with a page and a certainty grade.
class SourceRelation : public BaseObject
{
public:
    using BaseObject::BaseObject;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;

    // A citation never counts as empty.
    bool isEmpty() const override;

    [[nodiscard]] Source* source() const;
    [[nodiscard]] SourceContainer* sourceContainer() const;
    [[nodiscard]] QDateTime sourceDateAsDate() const;
    // Stored grades: 3 first hand, 2 second hand, 1 questionable, 0 unreliable.
    [[nodiscard]] static QString localizedStringForSourceRelationCertainty(int certainty);
    void setNilValueForKey(const QString& key);

    static void registerAccessors();
    // Merge rules (core/sync/SourceRelation_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext) override;
    bool checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error, SyncConflictDelegate* delegate) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
