#pragma once

#include "model/MediaContainer.h"

class SourceRelation;

// Where genealogical information comes from. Records cite it through SourceRelation objects.
class Source : public MediaContainer
{
public:
    using MediaContainer::MediaContainer;

    QSet<QString> syncedAttributeNames() const override;

    QString objectDescription() const override;
    QString objectIconFileName() const override;
    QString stringForSearching() const override;
    QString dateStringForSearching() const override;
    bool isEmpty() const override;

    // The record's citation of this source, made when there is none yet.
    SourceRelation* addObjectToSource(BaseObject* record);
    // Deletes every citation of this source by the record.
    void removeObjectFromSource(BaseObject* record);
    [[nodiscard]] int objectsCountAsNumber() const;
    [[nodiscard]] QString objectsCount() const;
    [[nodiscard]] QDateTime dateAsDate() const;
    [[nodiscard]] QString title() const;
    // A nil "certainty" is stored as 0; other keys are stored as given.
    void setNilValueForKey(const QString& key);

    static void registerAccessors();
    // Merge rules (core/sync/Source_Merge.cpp).
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
