#pragma once

#include "model/BaseObject.h"

class NoteContainer;

// A text note of one record.
class Note : public BaseObject
{
public:
    using BaseObject::BaseObject;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToOneRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;

    QString objectDescription() const override;
    QString objectIconFileName() const override;
    QString stringForSearching() const override;
    bool isEmpty() const override;
    // A note is edited in its owner's pane.
    QVariant objectEditFunctionPaneDescription() const override;

    [[nodiscard]] QString text() const;
    [[nodiscard]] QString textWithoutLineBreaks() const;
    [[nodiscard]] NoteContainer* object() const;
    // The text a new note holds until the user writes one.
    [[nodiscard]] static QString placeholderText();

    static void registerAccessors();
    // Merge rules (core/sync/Note_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
