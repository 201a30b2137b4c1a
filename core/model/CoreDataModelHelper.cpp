#include "model/CoreDataModelHelper.h"

#include "foundation/ResourceBundles.h"
#include "objectstore/ManagedObjectModel.h"

#include <QHash>
#include <QMutex>
#include <QUuid>

const int currentDataVersion = 12;

int CoreDataModelHelper::currentDatabaseVersion()
{
    return currentDataVersion;
}

QString CoreDataModelHelper::pathOfMainDatabaseModelForVersion(int version)
{
    const QString name = version == currentDatabaseVersion() ? QStringLiteral("MyDocument")
                                                             : QStringLiteral("MyDocument%1").arg(version);
    return ResourceBundles::pathForResource(name, QStringLiteral("mom"), QStringLiteral("models"),
                                            QStringLiteral("GenorraCore"));
}

QString CoreDataModelHelper::pathOfMainCurrentDatabaseModel()
{
    return pathOfMainDatabaseModelForVersion(currentDatabaseVersion());
}

std::shared_ptr<const ManagedObjectModel> CoreDataModelHelper::mainDatabaseModelForVersion(int version)
{
    // Models are immutable; one per version serves every controller and thread.
    static QMutex mutex;
    static QHash<int, std::shared_ptr<const ManagedObjectModel>> models;
    QMutexLocker lock(&mutex);
    if (auto it = models.constFind(version); it != models.cend())
        return it.value();
    const QString path = pathOfMainDatabaseModelForVersion(version);
    if (path.isEmpty())
        return nullptr;
    Error error;
    auto model = ManagedObjectModel::modelFromFile(path, &error);
    if (!model) {
        qWarning("CoreDataModelHelper: model \"%s\" could not be read: %s", qUtf8Printable(path),
                 qUtf8Printable(error.toString()));
        return nullptr;
    }
    models.insert(version, model);
    return model;
}

std::shared_ptr<const ManagedObjectModel> CoreDataModelHelper::mainCurrentDatabaseModel()
{
    return mainDatabaseModelForVersion(currentDatabaseVersion());
}

QString CoreDataModelHelper::keyForVersionInStoreMetadata()
{
    return QStringLiteral("DataVersion");
}

QString CoreDataModelHelper::uniqueDatabaseIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
