#include "model/CoreDataPackageManagedObjectContext.h"

#include "model/CoreDataPackageController.h"

CoreDataPackageManagedObjectContext::CoreDataPackageManagedObjectContext(QObject* parent)
    : ManagedObjectContext(parent)
{
}

CoreDataPackageManagedObjectContext::~CoreDataPackageManagedObjectContext() = default;

bool CoreDataPackageManagedObjectContext::save(Error* error)
{
    if (!m_coreDataPackageController || m_coreDataPackageController->isCurrentlySaving())
        return ManagedObjectContext::save(error);
    if (auto failure = m_coreDataPackageController->save())
        return setError(error, *failure);
    return true;
}
