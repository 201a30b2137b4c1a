#pragma once

#include "model/NoteContainer.h"

#include <QSizeF>

class BaseMedia;
class MediaAudio;
class MediaPDF;
class MediaPicture;
class MediaRelation;
class MediaURL;
class MediaVideo;

// Records that own media links. The media kinds themselves come with the media classes; what the
// emptiness rules need is here.
class MediaContainer : public NoteContainer
{
public:
    using NoteContainer::NoteContainer;

    bool isEmpty() const override;
    [[nodiscard]] bool hasMedia() const;

    // Media (defined with the media classes). The path creators answer nullptr, create nothing and
    // fill `error` when the file cannot be read or stored in the package.
    MediaPicture* createNewMediaPicture();
    MediaAudio* createNewMediaAudio();
    MediaVideo* createNewMediaVideo();
    MediaURL* createNewMediaURL();
    MediaPDF* createNewMediaPDF();
    MediaPicture* createNewMediaPictureWithPath(const QString& path, Error* error = nullptr);
    MediaAudio* createNewMediaAudioWithPath(const QString& path, Error* error = nullptr);
    MediaVideo* createNewMediaVideoWithPath(const QString& path, Error* error = nullptr);
    MediaPDF* createNewMediaPDFWithPath(const QString& path, Error* error = nullptr);
    MediaURL* createNewMediaURLWithPath(const QString& urlString);
    BaseMedia* createNewMediaWithPath(const QString& path, Error* error = nullptr);
    MediaRelation* addMedia(BaseMedia* media);
    void removeMediaRelation(MediaRelation* relation);
    void removeMediaRelationAndMediaIfEmpty(MediaRelation* relation);
    void removeMedia(BaseMedia* media);
    void orderMediaToBack(BaseMedia* media);
    [[nodiscard]] QList<MediaRelation*> mediaRelations() const;
    [[nodiscard]] QList<BaseMedia*> allMedia() const;
    // Relations whose media is of the entity `className` or one derived from it ("BaseMedia" counts all).
    [[nodiscard]] qint64 mediaCountOfClass(const QString& className) const;
    [[nodiscard]] QImage hasMediaIcon() const;
    [[nodiscard]] static QByteArray checkIfPictureNeedsDownscaling(const QByteArray& data);
    [[nodiscard]] static QByteArray removeDPIInformationFromImageData(const QByteArray& data);

    // Pictures
    [[nodiscard]] MediaRelation* findBestMediaPictureRelationRepresentation() const;
    [[nodiscard]] MediaPicture* findBestMediaPictureRepresentation() const;
    [[nodiscard]] QImage bestImageWithSize(const QSizeF& size);
    [[nodiscard]] QImage bestThumbnailImageWithSize(const QSizeF& size);
    // Merge rules (core/sync/MediaContainer_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    bool finishedSyncing(ManagedObjectContext* clientContext, Error* error) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

};
