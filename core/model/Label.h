#pragma once

#include "model/SyncedObject.h"

#include <QColor>
#include <QImage>

// A coloured label the user puts on records.
class Label : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToManyRelationNames() const override;
    void awakeFromInsert() override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    [[nodiscard]] QString title() const;
    [[nodiscard]] QColor labelColor() const;
    void setLabelColor(const QColor& color);
    // Alphabetical by title (plain string comparison): <0, 0, >0.
    [[nodiscard]] int compare(const Label* other) const;
    // The label's small coloured tag.
    [[nodiscard]] QImage iconCGImageRef() const;
    [[nodiscard]] QImage icon() const;

    static void registerAccessors();
    // Merge rules (core/sync/Label_Merge.cpp).
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
