#pragma once

#include "model/MediaContainer.h"

class Source;
class SourceRelation;

// Records that cite sources: persons, families, events, facts, media.
class SourceContainer : public MediaContainer
{
public:
    using MediaContainer::MediaContainer;

    bool isEmpty() const override;

    // One entry per citation, in the relation set's order; a source cited twice is listed twice.
    [[nodiscard]] QList<Source*> allSources() const;
    // Without duplicates; persons and families add the sources of their sub-records.
    [[nodiscard]] virtual QSet<Source*> allSourcesForObjectAndSubObjects() const;
    [[nodiscard]] QList<SourceRelation*> sourceRelations() const;
    // Merge rules (core/sync/SourceContainer_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
