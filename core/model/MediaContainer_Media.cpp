#include "model/MediaContainer.h"

#include "model/MediaAudio.h"
#include "model/MediaFiles_p.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"
#include "model/RecordSupport_p.h"
#include "objectstore/ManagedObjectContext.h"

#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString kMediaRelations = QStringLiteral("mediaRelations");

template <class T>
T* insertMedia(MediaContainer* container, const char* entityName)
{
    ManagedObjectContext* context = container->managedObjectContext();
    if (!context)
        return nullptr;
    auto* media = dynamic_cast<T*>(context->insertNewObjectForEntityForName(QLatin1String(entityName)));
    if (!media)
        return nullptr;
    ManagedObject* relation = context->insertNewObjectForEntityForName(QStringLiteral("MediaRelation"));
    relation->setToOne(container, QStringLiteral("mediaContainer"));
    relation->setToOne(media, QStringLiteral("baseMedia"));
    return media;
}

// A medium whose content could not be stored goes again, with its link.
void discard(BaseMedia* media)
{
    if (media && media->managedObjectContext())
        media->managedObjectContext()->deleteObject(media);
}

QString titleForPath(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

// The picture's size in points: its pixels at 72 dots per inch. Files that give no resolution read
// with Qt's default one and count as 72 dpi.
QSizeF pointSizeOfImage(const QImage& image)
{
    static const int defaultDotsPerMeter = QImage(1, 1, QImage::Format_ARGB32).dotsPerMeterX();
    const auto dpi = [](int dotsPerMeter) {
        if (dotsPerMeter <= 0 || dotsPerMeter == defaultDotsPerMeter)
            return 72.0;
        return std::round(double(dotsPerMeter) * 0.0254);
    };
    const double dpiX = dpi(image.dotsPerMeterX());
    const double dpiY = dpi(image.dotsPerMeterY());
    return {double(image.width()) * 72.0 / dpiX, double(image.height()) * 72.0 / dpiY};
}

} // namespace

MediaPicture* MediaContainer::createNewMediaPicture()
{
    return insertMedia<MediaPicture>(this, "MediaPicture");
}

MediaAudio* MediaContainer::createNewMediaAudio()
{
    return insertMedia<MediaAudio>(this, "MediaAudio");
}

MediaVideo* MediaContainer::createNewMediaVideo()
{
    return insertMedia<MediaVideo>(this, "MediaVideo");
}

MediaURL* MediaContainer::createNewMediaURL()
{
    return insertMedia<MediaURL>(this, "MediaURL");
}

MediaPDF* MediaContainer::createNewMediaPDF()
{
    return insertMedia<MediaPDF>(this, "MediaPDF");
}

MediaPicture* MediaContainer::createNewMediaPictureWithPath(const QString& path, Error* error)
{
    QByteArray data = MediaFiles::readFile(path, error);
    if (data.isNull())
        return nullptr;
    // A picture made from a PDF file keeps its bytes.
    const bool isPDF = path.endsWith(QLatin1String("pdf"));
    if (auto refusal = isPDF ? MediaFiles::checkPDFFile(path) : MediaFiles::checkPictureData(path, data)) {
        setError(error, *refusal);
        return nullptr;
    }
    MediaPicture* picture = createNewMediaPicture();
    if (!picture)
        return nullptr;
    if (!isPDF) {
        data = checkIfPictureNeedsDownscaling(data);
        data = removeDPIInformationFromImageData(data);
    }
    picture->setTitle(titleForPath(path));
    if (!picture->setPictureData(data)) {
        discard(picture);
        setError(error, MediaFiles::readError(path, QStringLiteral("The picture could not be stored in the database.")));
        return nullptr;
    }
    return picture;
}

MediaAudio* MediaContainer::createNewMediaAudioWithPath(const QString& path, Error* error)
{
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        setError(error, MediaFiles::readError(path));
        return nullptr;
    }
    MediaAudio* audio = createNewMediaAudio();
    if (!audio)
        return nullptr;
    if (!audio->importAudioFromFilePath(path, error)) {
        discard(audio);
        return nullptr;
    }
    audio->setTitle(titleForPath(path));
    return audio;
}

MediaVideo* MediaContainer::createNewMediaVideoWithPath(const QString& path, Error* error)
{
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        setError(error, MediaFiles::readError(path));
        return nullptr;
    }
    MediaVideo* video = createNewMediaVideo();
    if (!video)
        return nullptr;
    if (!video->importVideoFromFilePath(path, error)) {
        discard(video);
        return nullptr;
    }
    video->setTitle(titleForPath(path));
    return video;
}

MediaPDF* MediaContainer::createNewMediaPDFWithPath(const QString& path, Error* error)
{
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        setError(error, MediaFiles::readError(path));
        return nullptr;
    }
    if (auto refusal = MediaFiles::checkPDFFile(path)) {
        setError(error, *refusal);
        return nullptr;
    }
    MediaPDF* pdf = createNewMediaPDF();
    if (!pdf)
        return nullptr;
    if (!pdf->importPDFFromFilePath(path, error)) {
        discard(pdf);
        return nullptr;
    }
    pdf->setTitle(titleForPath(path));
    return pdf;
}

MediaURL* MediaContainer::createNewMediaURLWithPath(const QString& urlString)
{
    MediaURL* url = createNewMediaURL();
    if (url)
        url->setUrl(urlString);
    return url;
}

BaseMedia* MediaContainer::createNewMediaWithPath(const QString& path, Error* error)
{
    static const QStringList pictures{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("psd"), QStringLiteral("bmp"), QStringLiteral("tiff")};
    static const QStringList movies{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                    QStringLiteral("avi")};
    static const QStringList sounds{QStringLiteral("mp3"), QStringLiteral("aiff"), QStringLiteral("m4a")};
    const QString extension = QFileInfo(path).suffix().toLower();
    BaseMedia* media = nullptr;
    if (pictures.contains(extension))
        media = createNewMediaPictureWithPath(path, error);
    else if (movies.contains(extension))
        media = createNewMediaVideoWithPath(path, error);
    else if (sounds.contains(extension))
        media = createNewMediaAudioWithPath(path, error);
    else if (extension == QLatin1String("pdf"))
        media = createNewMediaPDFWithPath(path, error);
    else
        setError(error, MediaFiles::readError(path, QStringLiteral("Files of this kind cannot be added as media.")));
    if (media)
        orderMediaToBack(media);
    return media;
}

MediaRelation* MediaContainer::addMedia(BaseMedia* media)
{
    if (!media || !managedObjectContext())
        return nullptr;
    if (MediaRelation* existing = media->findRelationToMediaContainer(this))
        return existing;
    auto* relation = dynamic_cast<MediaRelation*>(
        managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("MediaRelation")));
    if (!relation)
        return nullptr;
    relation->setToOne(media, QStringLiteral("baseMedia"));
    relation->setToOne(this, QStringLiteral("mediaContainer"));
    return relation;
}

void MediaContainer::removeMediaRelation(MediaRelation* relation)
{
    if (relation && managedObjectContext())
        managedObjectContext()->deleteObject(relation);
}

void MediaContainer::removeMediaRelationAndMediaIfEmpty(MediaRelation* relation)
{
    if (!relation || !managedObjectContext())
        return;
    BaseMedia* media = relation->baseMedia();
    const int others = media ? media->toManyCount(QStringLiteral("mediaContainerRelations")) - 1 : 0;
    managedObjectContext()->deleteObject(relation);
    if (media && others <= 0)
        managedObjectContext()->deleteObject(media);
}

void MediaContainer::removeMedia(BaseMedia* media)
{
    if (media && managedObjectContext())
        managedObjectContext()->deleteObject(media);
}

QList<MediaRelation*> MediaContainer::mediaRelations() const
{
    QList<MediaRelation*> result;
    for (ManagedObject* o : toMany(kMediaRelations))
        if (auto* relation = dynamic_cast<MediaRelation*>(o))
            result.append(relation);
    return result;
}

namespace {
QList<MediaRelation*> sortedByOrder(QList<MediaRelation*> relations)
{
    std::stable_sort(relations.begin(), relations.end(),
                     [](const MediaRelation* a, const MediaRelation* b) { return a->order() < b->order(); });
    return relations;
}
} // namespace

void MediaContainer::orderMediaToBack(BaseMedia* media)
{
    const QList<MediaRelation*> relations = sortedByOrder(mediaRelations());
    if (relations.size() == 1) {
        relations.first()->setOrder(1000.0f);
        return;
    }
    if (relations.size() < 2 || !media)
        return;
    MediaRelation* last = relations.last();
    MediaRelation* relation = media->findRelationToMediaContainer(this);
    if (!relation || relation == last)
        return;
    relation->setOrder(last->order() + 100.0f);
}

QList<BaseMedia*> MediaContainer::allMedia() const
{
    QList<BaseMedia*> result;
    for (MediaRelation* relation : sortedByOrder(mediaRelations()))
        if (BaseMedia* media = relation->baseMedia())
            result.append(media);
    return result;
}

qint64 MediaContainer::mediaCountOfClass(const QString& className) const
{
    qint64 count = 0;
    for (MediaRelation* relation : mediaRelations()) {
        const BaseMedia* media = relation->baseMedia();
        for (const EntityDescription* e = media ? media->entity() : nullptr; e; e = e->superentity()) {
            if (e->name() == className) {
                ++count;
                break;
            }
        }
    }
    return count;
}

QImage MediaContainer::hasMediaIcon() const
{
    return hasMedia() ? RecordSupport::coreImage(QStringLiteral("HasMediaIcon.png")) : QImage();
}

QByteArray MediaContainer::checkIfPictureNeedsDownscaling(const QByteArray& data)
{
    if (RecordSupport::integerDefault(QStringLiteral("reduceLargePictureSizesForMedia")) == 0)
        return data;
    if (float(data.size()) * (1.0f / 1024.0f) <= 512.0f)
        return data;
    const QImage image = VTImagesHelper::createImageRefFromData(data);
    if (image.isNull())
        return data;
    QSizeF size = pointSizeOfImage(image);
    if (size.width() > 1000 || size.height() > 1000)
        size = VTGeometryHelper::proportionallyScaleSize(size, QSizeF(1000, 1000));
    const QByteArray png = VTImagesHelper::pngDataFromCGImageRef(VTImagesHelper::createScaledImageRefFromImageRef(image, size));
    return png.isEmpty() ? data : png;
}

QByteArray MediaContainer::removeDPIInformationFromImageData(const QByteArray& data)
{
    const QImage image = VTImagesHelper::createImageRefFromData(data);
    if (image.isNull())
        return data;
    const QSizeF points = pointSizeOfImage(image);
    if (std::abs(points.width() - image.width()) < 0.5 && std::abs(points.height() - image.height()) < 0.5)
        return data;
    const QImage redrawn = VTImagesHelper::createScaledImageRefFromImageRef(image, QSizeF(image.size()));
    const QByteArray jpeg = VTImagesHelper::jpegDataFromCGImageRef(redrawn, 0.8f);
    return jpeg.isEmpty() ? data : jpeg;
}

MediaRelation* MediaContainer::findBestMediaPictureRelationRepresentation() const
{
    for (MediaRelation* relation : sortedByOrder(mediaRelations()))
        if (dynamic_cast<MediaPicture*>(relation->baseMedia()))
            return relation;
    return nullptr;
}

MediaPicture* MediaContainer::findBestMediaPictureRepresentation() const
{
    const MediaRelation* relation = findBestMediaPictureRelationRepresentation();
    return relation ? dynamic_cast<MediaPicture*>(relation->baseMedia()) : nullptr;
}

QImage MediaContainer::bestImageWithSize(const QSizeF& size)
{
    MediaPicture* picture = findBestMediaPictureRepresentation();
    return picture ? picture->pictureFittingInSize(size, this) : QImage();
}

QImage MediaContainer::bestThumbnailImageWithSize(const QSizeF& size)
{
    MediaPicture* picture = findBestMediaPictureRepresentation();
    return picture ? picture->thumbnailFittingInSize(size, this) : QImage();
}
