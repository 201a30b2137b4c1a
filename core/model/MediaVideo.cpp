#include "model/MediaVideo.h"
#include "model/MediaVideo_Movie_p.h"

#include "model/CoreDataPackageController.h"
#include "model/MediaFiles_p.h"
#include "model/PackageFiles_p.h"
#include "model/RecordSupport_p.h"

#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kVideoFileIdentifier = QStringLiteral("videoFileIdentifier");
const QString kThumbnailFileIdentifier = QStringLiteral("thumbnailFileIdentifier");
constexpr double ThumbnailSide = 384;
} // namespace

QSet<QString> MediaVideo::syncedAttributeNames() const
{
    return BaseMedia::syncedAttributeNames() + QSet<QString>{kVideoFileIdentifier, kThumbnailFileIdentifier};
}

QStringList MediaVideo::fileIdentifierKeys() const
{
    return {kVideoFileIdentifier, kThumbnailFileIdentifier};
}

QStringList MediaVideo::fileIdentifiersToRemoveAfterDeleteObject() const
{
    QStringList identifiers;
    const QString video = videoFileIdentifier();
    const QString thumbnail = thumbnailFileIdentifier();
    for (const QString& id : {video.isEmpty() ? m_cachedForDelete_VideoFileIdentifier : video,
                              thumbnail.isEmpty() ? m_cachedForDelete_ThumbnailFileIdentifier : thumbnail})
        if (!id.isEmpty())
            identifiers.append(id);
    return identifiers;
}

QString MediaVideo::videoFileIdentifier() const
{
    return identifierForKey(kVideoFileIdentifier);
}

QString MediaVideo::thumbnailFileIdentifier() const
{
    return identifierForKey(kThumbnailFileIdentifier);
}

void MediaVideo::setVideoFileIdentifier(const QVariant& identifier)
{
    setFileIdentifier(identifier, kVideoFileIdentifier, m_cachedForDelete_VideoFileIdentifier);
}

void MediaVideo::setThumbnailFileIdentifier(const QVariant& identifier)
{
    setFileIdentifier(identifier, kThumbnailFileIdentifier, m_cachedForDelete_ThumbnailFileIdentifier);
}

QUrl MediaVideo::videoFilePath() const
{
    const QString path = filePathForIdentifierKey(kVideoFileIdentifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl MediaVideo::thumbnailFilePath() const
{
    const QString path = filePathForIdentifierKey(kThumbnailFileIdentifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QByteArray MediaVideo::videoData() const
{
    return dataForIdentifierKey(kVideoFileIdentifier);
}

QByteArray MediaVideo::thumbnailData() const
{
    return dataForIdentifierKey(kThumbnailFileIdentifier);
}

bool MediaVideo::setVideoData(const QByteArray& data)
{
    return setVideoData(data, QStringLiteral("mov"));
}

bool MediaVideo::setVideoData(const QByteArray& data, const QString& withSuffix)
{
    if (data.isNull())
        return false;
    CoreDataPackageController* controller = coreDataPackageController();
    QString identifier;
    const QUrl converted = convertVideoFromData(data, withSuffix);
    if (!converted.isEmpty()) {
        identifier = MediaFiles::addFileFromPath(controller, converted.toLocalFile(), QStringLiteral("m4v"),
                                                 MediaFiles::Movies, nullptr);
        QFile::remove(converted.toLocalFile());
    } else {
        identifier = MediaFiles::addData(controller, data, withSuffix, MediaFiles::Movies, nullptr);
    }
    return storeVideoIdentifier(identifier, {videoFileIdentifier(), thumbnailFileIdentifier()});
}

bool MediaVideo::importVideoFromFilePath(const QString& path, Error* error)
{
    const QUrl converted = convertVideoFromURL(QUrl::fromLocalFile(path));
    // A movie the libraries cannot read is kept as it came.
    const QString source = converted.isEmpty() ? path : converted.toLocalFile();
    const QString identifier = MediaFiles::addFileFromPath(coreDataPackageController(), source,
                                                           MediaFiles::typeForPath(source), MediaFiles::Movies, error);
    if (!converted.isEmpty())
        QFile::remove(converted.toLocalFile());
    return storeVideoIdentifier(identifier, {videoFileIdentifier(), thumbnailFileIdentifier()});
}

bool MediaVideo::storeVideoIdentifier(const QString& identifier, const QStringList& previous)
{
    if (identifier.isEmpty())
        return false;
    keepFilesUntilSaved(previous);
    setVideoFileIdentifier(identifier);
    // The old poster shows the old movie.
    setThumbnailFileIdentifier(QVariant());
    createThumbnail();
    keepFilesUntilSaved({identifier, thumbnailFileIdentifier()});
    return true;
}

void MediaVideo::removeCurrentFileIdentifiers()
{
    keepFilesUntilSaved({videoFileIdentifier(), thumbnailFileIdentifier()});
}

void MediaVideo::createThumbnail()
{
    const QString path = filePathForIdentifierKey(kVideoFileIdentifier);
    if (path.isEmpty())
        return;
    std::unique_ptr<VideoMovie> movie = VideoMovie::open(path);
    if (!movie)
        return;
    const QImage poster = movie->posterImage();
    if (poster.isNull() || poster.height() <= 0)
        return;
    const QSizeF size = VTGeometryHelper::proportionallyScaleSize(QSizeF(poster.size()), QSizeF(ThumbnailSide, ThumbnailSide));
    const QByteArray png = VTImagesHelper::pngDataFromCGImageRef(VTImagesHelper::createScaledImageRefFromImageRef(poster, size));
    if (png.isEmpty())
        return;
    const QString identifier =
        MediaFiles::addData(coreDataPackageController(), png, QStringLiteral("png"), MediaFiles::Movies, nullptr);
    if (identifier.isEmpty())
        return;
    keepFilesUntilSaved({thumbnailFileIdentifier()});
    setThumbnailFileIdentifier(identifier);
    keepFilesUntilSaved({identifier});
}

QImage MediaVideo::picture()
{
    return thumbnail();
}

QImage MediaVideo::createPictureImageRef()
{
    return createCGImageForThumbnail();
}

QImage MediaVideo::thumbnail()
{
    return cachedThumbnail(false);
}

QImage MediaVideo::icon()
{
    const QImage image = thumbnail();
    return image.isNull() ? RecordSupport::coreImage(QStringLiteral("MediaAddVideoIcon.png")) : image;
}

QImage MediaVideo::createCGImageForThumbnail()
{
    return createCGImageForThumbnailFromCache();
}

QImage MediaVideo::createCGImageForThumbnailFittingInSize(const QSizeF& size)
{
    return fittedThumbnail(size, true);
}

QString MediaVideo::fileNameForName(const QString& name) const
{
    return name + QLatin1Char('.') + QFileInfo(videoFileIdentifier()).suffix();
}

bool MediaVideo::saveToPath(const QString& path)
{
    const QString source = filePathForIdentifierKey(kVideoFileIdentifier);
    return !source.isEmpty() && !PackageFiles::copyFileAtomically(source, path);
}

bool MediaVideo::isEmpty() const
{
    return !fileHasContentForIdentifierKey(kVideoFileIdentifier);
}

QString MediaVideo::objectIconFileName() const
{
    return QStringLiteral("MediaAddVideoIcon.png");
}

QString MediaVideo::objectDescriptionKey() const
{
    return QStringLiteral("_ObjectDescription_MediaVideo");
}

void MediaVideo::registerAccessors()
{
    const QString c = QStringLiteral("MediaVideo");
    RecordAccessors::setter(c, kVideoFileIdentifier, &MediaVideo::setVideoFileIdentifier);
    RecordAccessors::setter(c, kThumbnailFileIdentifier, &MediaVideo::setThumbnailFileIdentifier);
    ManagedObject::registerGetter(c, QStringLiteral("videoData"), &MediaVideo::videoData);
}
