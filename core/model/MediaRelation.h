#pragma once

#include "model/SyncedObject.h"

#include <QDateTime>
#include <QImage>

class BaseMedia;
class BaseMediaRelationAssignment;
class MediaContainer;
class Person;

// The link of one record to one medium, with its sort position and an optional detail.
class MediaRelation : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;

    [[nodiscard]] float order() const;
    void setOrder(float order);
    [[nodiscard]] MediaContainer* mediaContainer() const;
    [[nodiscard]] BaseMedia* baseMedia() const;
    [[nodiscard]] BaseMediaRelationAssignment* mediaRelationAssignment() const;

    [[nodiscard]] QDateTime dateForSorting() const;
    [[nodiscard]] static QDateTime dateForSortingForPerson(const Person* person);
    [[nodiscard]] bool hasMediaRelationAssignment() const;
    [[nodiscard]] QImage hasMediaRelationAssignmentIcon() const;
    void setHasMediaRelationAssignment(bool has);
    BaseMediaRelationAssignment* createMediaRelationAssignment();
    // Merge rules (core/sync/MediaRelation_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
