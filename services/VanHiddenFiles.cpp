#include "VanHiddenFiles.h"

#include "VTPreferenceDomains.h"
#include "foundation/AtomicFileWriter.h"
#include "foundation/Paths.h"

#include <QFile>

QString VanHiddenFiles::pathForIdentifier(const QString& identifier)
{
    const QString name = Paths::safeFileName(identifier);
    const QString folder = VTPreferenceDomains::folder();
    if (name.isEmpty() || folder.isEmpty())
        return {};
    return folder + QStringLiteral("/.") + name;
}

bool VanHiddenFiles::writeData(const QByteArray& data, const QString& toFileWithIdentifier)
{
    if (data.isEmpty())
        return false;
    const QString path = pathForIdentifier(toFileWithIdentifier);
    if (path.isEmpty()) {
        qWarning("VanHiddenFiles: refused identifier '%s'", qPrintable(toFileWithIdentifier));
        return false;
    }
    if (const std::optional<Error> error = AtomicFileWriter::writeFile(path, data)) {
        qWarning("VanHiddenFiles: %s", qPrintable(error->localizedDescription()));
        return false;
    }
    return true;
}

std::optional<QByteArray> VanHiddenFiles::readDataWithIdentifier(const QString& identifier)
{
    const QString path = pathForIdentifier(identifier);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
