#include "model/CoreDataModelHelper.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

int CoreDataModelHelper::versionOfStoreAtPath(const QString& path)
{
    Error error;
    const auto metadata = PersistentStoreCoordinator::metadataForPersistentStoreOfType(QString(), path, &error);
    if (!metadata) {
        qWarning("error loading metadata from url '%s': %s", qUtf8Printable(path), qUtf8Printable(error.toString()));
        return -1;
    }
    bool ok = false;
    const int version = metadata->value(keyForVersionInStoreMetadata()).toInt(&ok);
    return ok ? version : -1;
}

QVariant CoreDataModelHelper::versionOfFirstStoreOfContext(const ManagedObjectContext* context)
{
    const PersistentStoreCoordinator* coordinator = context ? context->persistentStoreCoordinator() : nullptr;
    if (!coordinator || coordinator->persistentStores().isEmpty())
        return {};
    return coordinator->metadataForPersistentStore(coordinator->persistentStores().first())
        .value(keyForVersionInStoreMetadata());
}
