#pragma once

#include "objectstore/ManagedObjectContext.h"

class CoreDataPackageController;

// The context of a database package. It knows its controller and turns a plain save into the save of
// the whole package (store, metadata and files), so code that saves the context directly saves
// everything.
class CoreDataPackageManagedObjectContext : public ManagedObjectContext
{
    Q_OBJECT
public:
    explicit CoreDataPackageManagedObjectContext(QObject* parent = nullptr);
    ~CoreDataPackageManagedObjectContext() override;

    [[nodiscard]] CoreDataPackageController* coreDataPackageController() const { return m_coreDataPackageController; }
    void setCoreDataPackageController(CoreDataPackageController* controller) { m_coreDataPackageController = controller; }

    bool save(Error* error = nullptr) override;

private:
    CoreDataPackageController* m_coreDataPackageController = nullptr; // not owned
};
