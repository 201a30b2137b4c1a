#include "model/MediaFiles_p.h"

#include "model/CoreDataPackageController.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace MediaFiles {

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
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        setError(error, readError(path, file.errorString()));
        return {};
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, readError(path, file.errorString()));
        return {};
    }
    if (data.isNull())
        data = QByteArray("");
    return data;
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
