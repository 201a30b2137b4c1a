#include "model/MediaFiles_p.h"

#include "model/CoreDataPackageController.h"

#include "foundation/Paths.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>
#include <QUrl>
#include <QUuid>

namespace {

// A JPEG ends its main picture with an end marker after the first scan; a cut-off file has none.
// Segments before the scan are stepped over by their lengths, so an embedded thumbnail's end
// marker does not count.
bool jpegIsComplete(const QByteArray& data)
{
    qsizetype pos = 2;
    while (pos + 4 <= data.size()) {
        if (uchar(data[pos]) != 0xFF)
            return false;
        const uchar marker = uchar(data[pos + 1]);
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA)
            return data.indexOf(QByteArrayView("\xFF\xD9", 2), pos) >= 0;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        pos += 2 + ((qsizetype(uchar(data[pos + 2])) << 8) | uchar(data[pos + 3]));
    }
    return false;
}

} // namespace

namespace MediaFiles {

std::optional<Error> checkPictureData(const QString& path, const QByteArray& data)
{
    if (data.isEmpty())
        return readError(path, QStringLiteral("The file is empty."));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return readError(path, QStringLiteral("It is not a picture that can be read."));
    // What the picture needs once decoded, at four bytes a pixel, against the decoders' own limit.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && qint64(size.width()) * size.height() * 4 > limit) {
        return readError(path, QStringLiteral("The picture is too large: %1 × %2 pixels.")
                                   .arg(size.width())
                                   .arg(size.height()));
    }
    const QByteArray format = reader.format();
    const bool complete = format == "jpeg" ? jpegIsComplete(data)
                          : format == "png" ? data.indexOf("IEND", 8) >= 0
                                            : true;
    if (!complete || reader.read().isNull())
        return readError(path, QStringLiteral("The picture is damaged or incomplete."));
    return std::nullopt;
}

std::optional<Error> checkPDFFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() == 0)
        return readError(path, QStringLiteral("The file is empty."));
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return readError(path, QStringLiteral("It is not a PDF document that can be read."));
    return std::nullopt;
}

Error readError(const QString& path, const QString& reason)
{
    QString text = QStringLiteral("The file \"%1\" could not be read.").arg(QFileInfo(path).fileName());
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    return Error(Error::CocoaDomain, QFileInfo::exists(path) ? Error::FileReadUnknown : Error::FileNoSuchFile, text,
                 {{Error::FilePathKey, path}});
}

QByteArray readFile(const QString& path, Error* error)
{
    QString failure;
    std::optional<QByteArray> data = Paths::readRegularFile(path, CoreDataPackageController::MaximumPictureFileSize, &failure);
    if (!data) {
        setError(error, readError(path, failure));
        return {};
    }
    return *data;
}

QString typeForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QStringLiteral("dat") : suffix;
}

QString addFileFromPath(CoreDataPackageController* controller, const QString& path, const QString& type,
                        int category, Error* error)
{
    if (!controller) {
        setError(error, Error(Error::CocoaDomain, Error::FileWriteUnknown, QStringLiteral("The record belongs to no database.")));
        return {};
    }
    if (!QFileInfo(path).isFile()) {
        setError(error, readError(path));
        return {};
    }
    const QString identifier = QStringLiteral("%1/%2.%3").arg(CoreDataPackageController::categoryNameForCategory(category),
                                                              QUuid::createUuid().toString(QUuid::WithoutBraces), type);
    if (auto failure = controller->addFileFromURL(QUrl::fromLocalFile(path), identifier)) {
        setError(error, *failure);
        return {};
    }
    return identifier;
}

QString addData(CoreDataPackageController* controller, const QByteArray& data, const QString& type, int category,
                Error* error)
{
    const QString identifier = controller ? controller->addFileWithData(data, type, category) : QString();
    if (identifier.isEmpty() && !data.isNull()) {
        setError(error, Error(Error::CocoaDomain, Error::FileWriteUnknown,
                              QStringLiteral("The media file could not be stored in the database.")));
    }
    return identifier;
}

} // namespace MediaFiles
