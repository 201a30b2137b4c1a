#pragma once

#include "model/SyncedObject.h"

#include <QDateTime>

class Family;
class Person;

// How a child belongs to a family's couple: 0 biological, 1 adopted, 2 step.
class ChildRelation : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;

    [[nodiscard]] int relationType() const;
    void setRelationType(int type);
    // A cleared type means biological.
    void setNilValueForKey(const QString& key);
    [[nodiscard]] QString localizedRelationTypeString() const;
    [[nodiscard]] static QString localizedRelationTypeString(int type);
    [[nodiscard]] Person* child() const;
    [[nodiscard]] Family* family() const;
    [[nodiscard]] QString childFullName() const;
    [[nodiscard]] QDateTime childBirthDateAsDate() const;
    [[nodiscard]] QDateTime childDeathDateAsDate() const;

    static void registerAccessors();
    // Merge rules (core/sync/ChildRelation_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    bool shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext) override;
    bool checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error, SyncConflictDelegate* delegate) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
