#pragma once

#include "model/BaseMedia.h"

#include <QSizeF>
#include <QUrl>

#include <memory>

class VideoMovie;

// A movie kept as a file of the package, converted to MPEG-4 (".m4v") on import when it can be
// read, with a poster-frame thumbnail.
class MediaVideo : public BaseMedia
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
    bool saveToPath(const QString& path) override;
    bool isEmpty() const override;
    QString objectIconFileName() const override;

    [[nodiscard]] QString videoFileIdentifier() const;
    [[nodiscard]] QString thumbnailFileIdentifier() const;
    void setVideoFileIdentifier(const QVariant& identifier);
    void setThumbnailFileIdentifier(const QVariant& identifier);
    [[nodiscard]] QUrl videoFilePath() const;
    [[nodiscard]] QUrl thumbnailFilePath() const;
    [[nodiscard]] QByteArray videoData() const;
    [[nodiscard]] QByteArray thumbnailData() const;

    bool setVideoData(const QByteArray& data);
    bool setVideoData(const QByteArray& data, const QString& withSuffix);
    bool importVideoFromFilePath(const QString& path, Error* error = nullptr);
    void removeCurrentFileIdentifiers();
    void createThumbnail();

    [[nodiscard]] QImage createCGImageForThumbnail();
    [[nodiscard]] QImage createCGImageForThumbnailFittingInSize(const QSizeF& size);

    // Convert: the URL of a converted temporary ".m4v" file (the caller deletes it), or empty.
    [[nodiscard]] static QUrl convertVideoFromURL(const QUrl& url);
    [[nodiscard]] static QUrl convertVideoFromData(const QByteArray& data, const QString& withSuffix);
    [[nodiscard]] static QUrl exportMovie(VideoMovie& movie);

    static void registerAccessors();

    // Merge rules (core/sync/MediaVideo_Merge.cpp).
    QSet<QString> requiredAttributesAfterSyncing() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

protected:
    QString objectDescriptionKey() const override;
    QStringList fileIdentifierKeys() const override;

private:
    bool storeVideoIdentifier(const QString& identifier, const QStringList& previous);
    QString m_cachedForDelete_VideoFileIdentifier;
    QString m_cachedForDelete_ThumbnailFileIdentifier;
};
