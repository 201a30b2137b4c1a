#include "model/CoreDataPackageController.h"

#include <QDir>
#include <QFileInfo>

std::optional<Error> CoreDataPackageController::createOrUpdatePackageStructureAtURL(const QUrl& url,
                                                                                   const QUrl& withTemporaryFilesURL)
{
    const QString packagePath = url.toLocalFile();
    if (packagePath.isEmpty())
        return errorWithDescription(QStringLiteral("_Error_CouldNotCreateResourceDirectory"));

    bool createdPackage = false;
    const QFileInfo packageInfo(packagePath);
    if (packageInfo.exists() || packageInfo.isSymLink()) {
        if (!packageInfo.isDir())
            return errorWithDescription(QStringLiteral("_Error_FileAlreadyExists"));
    } else {
        if (!QDir().mkpath(packagePath)) {
            return Error(Error::CocoaDomain, Error::FileWriteUnknown,
                         QStringLiteral("The folder \"%1\" could not be created.").arg(packagePath),
                         {{Error::FilePathKey, packagePath}});
        }
        createdPackage = true;
    }

    std::optional<Error> error;
    const QString resources = resourcesURLForPackageURL(url).toLocalFile();
    const QFileInfo resourcesInfo(resources);
    if (resourcesInfo.exists() || resourcesInfo.isSymLink()) {
        if (!resourcesInfo.isDir())
            error = errorWithDescription(QStringLiteral("_Error_CouldNotCreateResourceDirectory"));
    } else if (!QDir().mkdir(resources)) {
        error = Error(Error::CocoaDomain, Error::FileWriteUnknown,
                      QStringLiteral("The folder \"%1\" could not be created.").arg(resources),
                      {{Error::FilePathKey, resources}});
    }

    if (!error && !withTemporaryFilesURL.isEmpty())
        QDir().mkpath(withTemporaryFilesURL.toLocalFile());

    if (error && createdPackage)
        QDir(packagePath).removeRecursively();
    return error;
}

std::optional<Error> CoreDataPackageController::createOrUpdatePackageStructure()
{
    return createOrUpdatePackageStructureAtURL(m_url, m_temporaryResourcesURL);
}
