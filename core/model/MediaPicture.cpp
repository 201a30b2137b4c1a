#include "model/MediaPicture.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Paths.h"

#include "model/CoreDataPackageController.h"
#include "model/MediaContainer.h"
#include "model/MediaFiles_p.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/RecordSupport_p.h"

#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QFile>

#include <cmath>

namespace {

const QString kPictureFileIdentifier = QStringLiteral("pictureFileIdentifier");
const QString kThumbnailFileIdentifier = QStringLiteral("thumbnailFileIdentifier");
constexpr double ThumbnailSide = 384;

QString identifierOrRemembered(const QString& current, const QString& remembered)
{
    return current.isEmpty() ? remembered : current;
}

// A region of fractions in pixels of an image of `size`, each number rounded in single precision.
QRectF pixelRegion(const QRectF& region, const QSize& size)
{
    const auto px = [](double fraction, int side) { return double(std::round(float(fraction * side))); };
    return {px(region.x(), size.width()), px(region.y(), size.height()), px(region.width(), size.width()),
            px(region.height(), size.height())};
}

QSizeF fittedSize(const QSizeF& size, const QSizeF& box)
{
    const QSizeF fitted = VTGeometryHelper::proportionallyScaleSize(size, box);
    return {double(std::round(float(fitted.width()))), double(std::round(float(fitted.height())))};
}

const MediaRelationAssignmentPicture* regionFor(const MediaPicture* picture, const MediaContainer* container)
{
    const MediaRelation* relation = picture->findRelationToMediaContainer(container);
    return relation ? dynamic_cast<const MediaRelationAssignmentPicture*>(relation->mediaRelationAssignment()) : nullptr;
}

} // namespace

QSet<QString> MediaPicture::syncedAttributeNames() const
{
    return BaseMedia::syncedAttributeNames() + QSet<QString>{kPictureFileIdentifier, kThumbnailFileIdentifier};
}

QStringList MediaPicture::fileIdentifierKeys() const
{
    return {kPictureFileIdentifier, kThumbnailFileIdentifier};
}

QStringList MediaPicture::fileIdentifiersToRemoveAfterDeleteObject() const
{
    QStringList identifiers;
    for (const QString& id : {identifierOrRemembered(pictureFileIdentifier(), m_cachedForDelete_PictureFileIdentifier),
                              identifierOrRemembered(thumbnailFileIdentifier(), m_cachedForDelete_ThumbnailFileIdentifier)})
        if (!id.isEmpty())
            identifiers.append(id);
    return identifiers;
}

QString MediaPicture::pictureFileIdentifier() const
{
    return identifierForKey(kPictureFileIdentifier);
}

QString MediaPicture::thumbnailFileIdentifier() const
{
    return identifierForKey(kThumbnailFileIdentifier);
}

void MediaPicture::setPictureFileIdentifier(const QVariant& identifier)
{
    setFileIdentifier(identifier, kPictureFileIdentifier, m_cachedForDelete_PictureFileIdentifier);
}

void MediaPicture::setThumbnailFileIdentifier(const QVariant& identifier)
{
    setFileIdentifier(identifier, kThumbnailFileIdentifier, m_cachedForDelete_ThumbnailFileIdentifier);
}

QUrl MediaPicture::pictureFilePath() const
{
    const QString path = filePathForIdentifierKey(kPictureFileIdentifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl MediaPicture::thumbnailFilePath() const
{
    const QString path = filePathForIdentifierKey(kThumbnailFileIdentifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QByteArray MediaPicture::pictureData() const
{
    return dataForIdentifierKey(kPictureFileIdentifier);
}

QByteArray MediaPicture::thumbnailData() const
{
    return dataForIdentifierKey(kThumbnailFileIdentifier);
}

bool MediaPicture::setPictureData(const QByteArray& data)
{
    if (data.isNull())
        return false;
    QImage image = VTImagesHelper::createImageRefFromData(data);
    // Older databases kept pictures as archived images.
    if (image.isNull())
        image = VTImagesHelper::platformImageFromDataFromPreferences(data);
    if (image.isNull())
        return setPicturePNGData(data);
    const QByteArray png = VTImagesHelper::pngDataFromCGImageRef(image);
    if (png.isEmpty())
        return false;
    return setPicturePNGData(png);
}

bool MediaPicture::setPicturePNGData(const QByteArray& data)
{
    CoreDataPackageController* controller = coreDataPackageController();
    const QString picture = MediaFiles::addData(controller, data, QStringLiteral("png"), MediaFiles::Pictures, nullptr);
    if (picture.isEmpty())
        return false;
    const QByteArray thumbnailBytes = createThumbnailFromData(data);
    const QString thumbnail = thumbnailBytes.isEmpty()
        ? QString()
        : MediaFiles::addData(controller, thumbnailBytes, QStringLiteral("png"), MediaFiles::Pictures, nullptr);
    removeOldFileIdentifiers();
    setPictureFileIdentifier(picture);
    setThumbnailFileIdentifier(thumbnail.isEmpty() ? QVariant() : QVariant(thumbnail));
    keepFilesUntilSaved({picture, thumbnail});
    return true;
}

bool MediaPicture::importPictureFormPath(const QString& path, Error* error)
{
    const QByteArray data = MediaFiles::readFile(path, error);
    if (data.isNull())
        return false;
    if (auto refusal = MediaFiles::checkPictureData(path, data))
        return setError(error, *refusal);
    if (!setPictureData(data))
        return setError(error, MediaFiles::readError(path, QStringLiteral("The picture could not be stored in the database.")));
    return true;
}

void MediaPicture::removeOldFileIdentifiers()
{
    keepFilesUntilSaved({pictureFileIdentifier(), thumbnailFileIdentifier()});
}

QByteArray MediaPicture::createThumbnailFromData(const QByteArray& data)
{
    const QImage image = VTImagesHelper::createImageRefFromData(data);
    if (image.isNull())
        return {};
    const QSizeF size = VTGeometryHelper::proportionallyScaleSize(QSizeF(image.size()), QSizeF(ThumbnailSide, ThumbnailSide));
    return VTImagesHelper::pngDataFromCGImageRef(VTImagesHelper::createScaledImageRefFromImageRef(image, size));
}

QImage MediaPicture::picture()
{
    return createPictureImageRef();
}

QImage MediaPicture::createPictureImageRef()
{
    return VTImagesHelper::createImageRefFromData(pictureData());
}

QImage MediaPicture::thumbnail()
{
    return cachedThumbnail(true);
}

QImage MediaPicture::icon()
{
    return thumbnail();
}

QString MediaPicture::fileNameForName(const QString& name) const
{
    return name + QStringLiteral(".png");
}

QString MediaPicture::fileNameForName(const QString& name, const QString& withFormat) const
{
    if (withFormat.isEmpty())
        return fileNameForName(name);
    return name + QLatin1Char('.') + withFormat;
}

bool MediaPicture::saveToPath(const QString& path)
{
    const QImage image = createPictureImageRef();
    if (image.isNull())
        return false;
    const QByteArray data = path.endsWith(QLatin1String("jpg")) ? VTImagesHelper::jpegDataFromCGImageRef(image)
                                                                : VTImagesHelper::pngDataFromCGImageRef(image);
    if (data.isEmpty())
        return false;
    return !AtomicFileWriter::writeFile(path, data);
}

bool MediaPicture::isEmpty() const
{
    return pictureFileIdentifier().isEmpty();
}

QString MediaPicture::entityNameForMediaRelationAssignment() const
{
    return QStringLiteral("MediaRelationAssignmentPicture");
}

QString MediaPicture::objectIconFileName() const
{
    return QStringLiteral("Media.png");
}

QString MediaPicture::objectDescriptionKey() const
{
    return QStringLiteral("_ObjectDescription_MediaPicture");
}

QImage MediaPicture::createCGImageForPictureFittingInSize(const QSizeF& size)
{
    const QImage image = createPictureImageRef();
    if (image.isNull() || image.height() <= 0 || size.isEmpty())
        return {};
    return VTImagesHelper::createScaledImageRefFromImageRef(
        image, VTGeometryHelper::proportionallyScaleSize(QSizeF(image.size()), size));
}

QImage MediaPicture::pictureFittingInSize(const QSizeF& size)
{
    return createCGImageForPictureFittingInSize(size);
}

QImage MediaPicture::createCGImageForPictureFittingInSize(const QSizeF& size, const MediaContainer* forMediaContainer)
{
    const MediaRelationAssignmentPicture* region = regionFor(this, forMediaContainer);
    if (!region)
        return createCGImageForPictureFittingInSize(size);
    const QImage image = createPictureImageRef();
    if (image.isNull() || size.isEmpty())
        return {};
    const QRectF pixels = pixelRegion(region->rect(), image.size());
    if (!(pixels.width() > 0) || !(pixels.height() > 0))
        return {};
    const QImage cut = VTImagesHelper::createSubImageFromImage(image, pixels);
    return VTImagesHelper::createScaledImageRefFromImageRef(cut, fittedSize(pixels.size(), size));
}

QImage MediaPicture::pictureFittingInSize(const QSizeF& size, const MediaContainer* forMediaContainer)
{
    return createCGImageForPictureFittingInSize(size, forMediaContainer);
}

QImage MediaPicture::createCGImageForThumbnailFittingInSize(const QSizeF& size)
{
    return fittedThumbnail(size, true);
}

QImage MediaPicture::thumbnailFittingInSize(const QSizeF& size)
{
    return fittedThumbnail(size, false);
}

namespace {

QImage imageFromFile(const QString& path, const char* format)
{
    if (path.isEmpty())
        return {};
    const std::optional<QByteArray> read = Paths::readRegularFile(path, CoreDataPackageController::MaximumPictureFileSize);
    if (!read)
        return {};
    const QByteArray& data = *read;
    return format ? VTImagesHelper::createImageRefFromPNGData(data) : VTImagesHelper::createImageRefFromData(data);
}

// The part of a picture that shows one record, fitted to `size` and cached under a key that names
// the region.
QImage regionThumbnail(MediaPicture* picture, const QSizeF& size, const MediaContainer* container, bool imageCache)
{
    const std::optional<QRectF> region = picture->regionForMediaContainer(container);
    if (!region) {
        return imageCache ? picture->createCGImageForThumbnailFittingInSize(size)
                          : picture->thumbnailFittingInSize(size);
    }
    CoreDataPackageController* controller = picture->coreDataPackageController();
    const QString identifier = picture->thumbnailFileIdentifier();
    if (!controller || identifier.isEmpty() || size.isEmpty())
        return {};
    const QString key = identifier
        + QStringLiteral("_%1x%2_").arg(int(size.width())).arg(int(size.height()))
        + VTGeometryHelper::stringFromRect(*region);
    if (imageCache) {
        if (QImage cached = controller->cgImageRefFromCacheForIdentifier(key); !cached.isNull())
            return cached;
    } else if (const QVariant cached = controller->objectFromCacheForIdentifier(key); cached.canConvert<QImage>()) {
        return cached.value<QImage>();
    }
    if (region->width() > 0 && region->height() > 0 && region->contains(QRectF(0, 0, 1, 1))) {
        return imageCache ? picture->createCGImageForThumbnailFittingInSize(size)
                          : picture->thumbnailFittingInSize(size);
    }
    const QImage image = MediaPicture::createThumbnailFittingInSizeFromFiles(
        size, picture->thumbnailFilePath().toLocalFile(), picture->pictureFilePath().toLocalFile(), region);
    if (image.isNull())
        return {};
    if (imageCache)
        controller->addCGImageRefToCache(image, key);
    else
        controller->addObjectToCache(image, key);
    return image;
}

} // namespace

std::optional<QRectF> MediaPicture::regionForMediaContainer(const MediaContainer* container) const
{
    const MediaRelationAssignmentPicture* assignment = regionFor(this, container);
    return assignment ? std::optional<QRectF>(assignment->rect()) : std::nullopt;
}

QImage MediaPicture::createThumbnailFittingInSizeFromFiles(const QSizeF& size, const QString& thumbnailPath,
                                                           const QString& picturePath, const std::optional<QRectF>& region)
{
    if (size.isEmpty())
        return {};
    if (!region || (region->width() > 0 && region->height() > 0 && region->contains(QRectF(0, 0, 1, 1)))) {
        const QImage thumb = imageFromFile(thumbnailPath, "png");
        if (thumb.isNull() || thumb.height() <= 0)
            return {};
        return VTImagesHelper::createScaledImageRefFromImageRef(
            thumb, VTGeometryHelper::proportionallyScaleSize(QSizeF(thumb.size()), size));
    }
    // Small regions are cut from the full picture: the thumbnail has too few pixels.
    const bool small = region->width() < 0.075 || region->height() < 0.075;
    const QImage source = small ? imageFromFile(picturePath, nullptr) : imageFromFile(thumbnailPath, "png");
    if (source.isNull())
        return {};
    const QRectF pixels = pixelRegion(*region, source.size());
    if (!(pixels.width() > 0) || !(pixels.height() > 0))
        return {};
    const QImage cut = VTImagesHelper::createSubImageFromImage(source, pixels);
    return VTImagesHelper::createScaledImageRefFromImageRef(cut, fittedSize(pixels.size(), size));
}

QImage MediaPicture::createCGImageForThumbnailFittingInSize(const QSizeF& size, const MediaContainer* forMediaContainer)
{
    return regionThumbnail(this, size, forMediaContainer, true);
}

QImage MediaPicture::thumbnailFittingInSize(const QSizeF& size, const MediaContainer* forMediaContainer)
{
    return regionThumbnail(this, size, forMediaContainer, false);
}

void MediaPicture::registerAccessors()
{
    const QString c = QStringLiteral("MediaPicture");
    RecordAccessors::setter(c, kPictureFileIdentifier, &MediaPicture::setPictureFileIdentifier);
    RecordAccessors::setter(c, kThumbnailFileIdentifier, &MediaPicture::setThumbnailFileIdentifier);
    ManagedObject::registerAccessor(
        c, QStringLiteral("pictureData"),
        [](const ManagedObject* o) -> QVariant { return static_cast<const MediaPicture*>(o)->pictureData(); },
        [](ManagedObject* o, const QVariant& v) { static_cast<MediaPicture*>(o)->setPictureData(v.toByteArray()); });
}
