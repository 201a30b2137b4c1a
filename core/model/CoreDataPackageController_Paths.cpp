#include "model/CoreDataPackageController.h"

#include "foundation/Paths.h"

#include <QDir>
#include <QUuid>

namespace {

QString packagePath(const QUrl& packageURL)
{
    QString path = packageURL.toLocalFile();
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QUrl CoreDataPackageController::databaseURL() const
{
    return databaseURLForPackageURL(m_url);
}

QUrl CoreDataPackageController::resourcesURL() const
{
    return resourcesURLForPackageURL(m_url);
}

QUrl CoreDataPackageController::metadataURL() const
{
    return metadataURLForPackageURL(m_url);
}

QString CoreDataPackageController::databasePath() const
{
    return databaseURL().toLocalFile();
}

QString CoreDataPackageController::resourcesPath() const
{
    return resourcesURL().toLocalFile();
}

QUrl CoreDataPackageController::databaseURLForPackageURL(const QUrl& packageURL)
{
    return QUrl::fromLocalFile(packagePath(packageURL) + QStringLiteral("/database"));
}

QUrl CoreDataPackageController::resourcesURLForPackageURL(const QUrl& packageURL)
{
    return QUrl::fromLocalFile(packagePath(packageURL) + QStringLiteral("/resources"));
}

QUrl CoreDataPackageController::metadataURLForPackageURL(const QUrl& packageURL)
{
    return QUrl::fromLocalFile(packagePath(packageURL) + QStringLiteral("/metadata"));
}

QString CoreDataPackageController::packagePathExtension()
{
    return QStringLiteral("gnrpkg");
}

QUrl CoreDataPackageController::createNewTemporaryURL()
{
    // In the private temporary folder, not a shared /tmp where others could plant or read packages.
    const QString root = Paths::privateTemporaryFolder();
    // No private folder at all: no package, rather than one in the working folder.
    if (root.isEmpty())
        return {};
    const QString folder = root + QStringLiteral("GNRPackages/");
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + packagePathExtension();
    return QUrl::fromLocalFile(folder + name);
}
