#pragma once

#include "model/BaseMedia.h"

// A web link.
class MediaURL : public BaseMedia
{
public:
    using BaseMedia::BaseMedia;

    QSet<QString> syncedAttributeNames() const override;

    QImage picture() override;
    QImage createPictureImageRef() override;
    QImage thumbnail() override;
    QImage icon() override;
    bool isEmpty() const override;

    [[nodiscard]] QString url() const;
    void setUrl(const QString& url);

    // Merge rules (core/sync/MediaURL_Merge.cpp).
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

protected:
    QString objectDescriptionKey() const override;
};
