#pragma once

#include "model/BaseMedia.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

// A picture kept as a PNG file of the package with a thumbnail of at most 384 pixels a side.
class MediaPicture : public BaseMedia
{
public:
    using BaseMedia::BaseMedia;
    using BaseMedia::fileNameForName;

    QSet<QString> syncedAttributeNames() const override;
    QStringList fileIdentifiersToRemoveAfterDeleteObject() const override;

    QImage picture() override;
    QImage createPictureImageRef() override;
    QImage thumbnail() override;
    QImage icon() override;
    QString fileNameForName(const QString& name) const override;
    QString fileNameForName(const QString& name, const QString& withFormat) const override;
    bool saveToPath(const QString& path) override;
    bool isEmpty() const override;
    QString entityNameForMediaRelationAssignment() const override;
    QString objectIconFileName() const override;

    [[nodiscard]] QString pictureFileIdentifier() const;
    [[nodiscard]] QString thumbnailFileIdentifier() const;
    void setPictureFileIdentifier(const QVariant& identifier);
    void setThumbnailFileIdentifier(const QVariant& identifier);
    [[nodiscard]] QUrl pictureFilePath() const;
    [[nodiscard]] QUrl thumbnailFilePath() const;
    [[nodiscard]] QByteArray pictureData() const;
    [[nodiscard]] QByteArray thumbnailData() const;

    // Any picture data: decoded and stored as PNG; data no decoder reads is stored unchanged.
    // False when nothing was stored.
    bool setPictureData(const QByteArray& data);
    bool setPicturePNGData(const QByteArray& data);
    bool importPictureFormPath(const QString& path, Error* error = nullptr);
    void removeOldFileIdentifiers();

    [[nodiscard]] QImage pictureFittingInSize(const QSizeF& size);
    [[nodiscard]] QImage createCGImageForPictureFittingInSize(const QSizeF& size);
    [[nodiscard]] QImage pictureFittingInSize(const QSizeF& size, const MediaContainer* forMediaContainer);
    [[nodiscard]] QImage createCGImageForPictureFittingInSize(const QSizeF& size, const MediaContainer* forMediaContainer);
    [[nodiscard]] QImage thumbnailFittingInSize(const QSizeF& size);
    [[nodiscard]] QImage createCGImageForThumbnailFittingInSize(const QSizeF& size);
    [[nodiscard]] QImage thumbnailFittingInSize(const QSizeF& size, const MediaContainer* forMediaContainer);
    [[nodiscard]] QImage createCGImageForThumbnailFittingInSize(const QSizeF& size, const MediaContainer* forMediaContainer);
    // PNG data of a thumbnail; empty for undecodable data.
    [[nodiscard]] static QByteArray createThumbnailFromData(const QByteArray& data);
    // The region of the picture that shows `container`; none when their link has no region.
    [[nodiscard]] std::optional<QRectF> regionForMediaContainer(const MediaContainer* container) const;
    // The fitted thumbnail made from the files alone, so that any thread can make it: the whole
    // thumbnail, or the part a region names (small regions are cut from the full picture). Null when a
    // file cannot be read or the region is empty.
    [[nodiscard]] static QImage createThumbnailFittingInSizeFromFiles(const QSizeF& size, const QString& thumbnailPath,
                                                                      const QString& picturePath,
                                                                      const std::optional<QRectF>& region);

    static void registerAccessors();

    // Merge rules (core/sync/MediaPicture_Merge.cpp).
    QSet<QString> requiredAttributesAfterSyncing() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

protected:
    QString objectDescriptionKey() const override;
    QStringList fileIdentifierKeys() const override;

private:
    QString m_cachedForDelete_PictureFileIdentifier;
    QString m_cachedForDelete_ThumbnailFileIdentifier;
};
