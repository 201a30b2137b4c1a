#include "model/MediaPDF.h"

#include "model/CoreDataPackageController.h"
#include "model/MediaFiles_p.h"
#include "model/PackageFiles_p.h"
#include "model/RecordSupport_p.h"

#include "VTImagesHelper.h"

#include <QFileInfo>
#include <QPdfDocument>

#include <cmath>

namespace {
const QString kPdfFileIdentifier = QStringLiteral("pdfFileIdentifier");
const QString kThumbnailFileIdentifier = QStringLiteral("thumbnailFileIdentifier");
} // namespace

QSet<QString> MediaPDF::syncedAttributeNames() const
{
    return BaseMedia::syncedAttributeNames() + QSet<QString>{kPdfFileIdentifier, kThumbnailFileIdentifier};
}

QStringList MediaPDF::fileIdentifierKeys() const
{
    return {kPdfFileIdentifier, kThumbnailFileIdentifier};
}

QStringList MediaPDF::fileIdentifiersToRemoveAfterDeleteObject() const
{
    QStringList identifiers;
    const QString pdf = pdfFileIdentifier();
    const QString thumbnail = thumbnailFileIdentifier();
    for (const QString& id : {pdf.isEmpty() ? m_cachedForDelete_PDFFileIdentifier : pdf,
                              thumbnail.isEmpty() ? m_cachedForDelete_ThumbnailFileIdentifier : thumbnail})
        if (!id.isEmpty())
            identifiers.append(id);
    return identifiers;
}

QString MediaPDF::pdfFileIdentifier() const
{
    return identifierForKey(kPdfFileIdentifier);
}

QString MediaPDF::thumbnailFileIdentifier() const
{
    return identifierForKey(kThumbnailFileIdentifier);
}

void MediaPDF::setPdfFileIdentifier(const QVariant& identifier)
{
    setFileIdentifier(identifier, kPdfFileIdentifier, m_cachedForDelete_PDFFileIdentifier);
}

void MediaPDF::setThumbnailFileIdentifier(const QVariant& identifier)
{
    setFileIdentifier(identifier, kThumbnailFileIdentifier, m_cachedForDelete_ThumbnailFileIdentifier);
}

QUrl MediaPDF::pdfFilePath() const
{
    const QString path = filePathForIdentifierKey(kPdfFileIdentifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl MediaPDF::thumbnailFilePath() const
{
    const QString path = filePathForIdentifierKey(kThumbnailFileIdentifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QByteArray MediaPDF::pdfData() const
{
    return dataForIdentifierKey(kPdfFileIdentifier);
}

QByteArray MediaPDF::thumbnailData() const
{
    return dataForIdentifierKey(kThumbnailFileIdentifier);
}

bool MediaPDF::importPDFFromData(const QByteArray& data)
{
    const QString identifier =
        MediaFiles::addData(coreDataPackageController(), data, QStringLiteral("pdf"), MediaFiles::PDFs, nullptr);
    if (identifier.isEmpty())
        return false;
    return storePDFIdentifier(identifier, coreDataPackageController()->urlForFileIdentifier(identifier).toLocalFile());
}

bool MediaPDF::importPDFFromFilePath(const QString& path, Error* error)
{
    const QString identifier = MediaFiles::addFileFromPath(coreDataPackageController(), path, QStringLiteral("pdf"),
                                                           MediaFiles::PDFs, error);
    if (identifier.isEmpty())
        return false;
    return storePDFIdentifier(identifier, path);
}

bool MediaPDF::storePDFIdentifier(const QString& identifier, const QString& thumbnailSource)
{
    removeOldFileIdentifiers();
    setPdfFileIdentifier(identifier);
    // The old thumbnail shows the old document.
    setThumbnailFileIdentifier(QVariant());
    createThumbnailForPath(thumbnailSource);
    keepFilesUntilSaved({identifier, thumbnailFileIdentifier()});
    return true;
}

void MediaPDF::removeOldFileIdentifiers()
{
    keepFilesUntilSaved({pdfFileIdentifier(), thumbnailFileIdentifier()});
}

void MediaPDF::createThumbnailForPath(const QString& path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return;
    const QSizeF box = document.pagePointSize(0);
    const QSize size(int(std::round(box.width())), int(std::round(box.height())));
    if (size.isEmpty())
        return;
    const QImage page = document.render(0, size);
    const QByteArray png = VTImagesHelper::pngDataFromCGImageRef(page);
    const QString identifier =
        MediaFiles::addData(coreDataPackageController(), png.isEmpty() ? QByteArray() : png, QStringLiteral("png"),
                            MediaFiles::PDFs, nullptr);
    if (!identifier.isEmpty()) {
        keepFilesUntilSaved({thumbnailFileIdentifier()});
        setThumbnailFileIdentifier(identifier);
        keepFilesUntilSaved({identifier});
    }
}

QImage MediaPDF::picture()
{
    return thumbnail();
}

QImage MediaPDF::thumbnail()
{
    return cachedThumbnail(false);
}

QImage MediaPDF::icon()
{
    return RecordSupport::coreImage(QStringLiteral("MediaAddPDFIcon.png"));
}

QImage MediaPDF::createCGImageForThumbnail()
{
    return createCGImageForThumbnailFromCache();
}

QImage MediaPDF::createCGImageForThumbnailFittingInSize(const QSizeF& size)
{
    return fittedThumbnail(size, true);
}

QString MediaPDF::fileNameForName(const QString& name) const
{
    return name + QLatin1Char('.') + QFileInfo(pdfFileIdentifier()).suffix();
}

bool MediaPDF::saveToPath(const QString& path)
{
    const QString source = filePathForIdentifierKey(kPdfFileIdentifier);
    return !source.isEmpty() && !PackageFiles::copyFileAtomically(source, path);
}

QString MediaPDF::objectDescriptionKey() const
{
    return QStringLiteral("_ObjectDescription_MediaPDF");
}

void MediaPDF::registerAccessors()
{
    const QString c = QStringLiteral("MediaPDF");
    RecordAccessors::setter(c, kPdfFileIdentifier, &MediaPDF::setPdfFileIdentifier);
    RecordAccessors::setter(c, kThumbnailFileIdentifier, &MediaPDF::setThumbnailFileIdentifier);
}
