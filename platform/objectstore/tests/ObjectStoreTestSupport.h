#pragma once

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QString>

#include <memory>

namespace ObjectStoreTest {

// The model of tests/data/TestModel.model, loaded once.
std::shared_ptr<const ManagedObjectModel> testModel();
QString testDataPath(const QString& name);

// A coordinator, one store and a context over it.
struct Stack
{
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    PersistentStore* store = nullptr;

    bool open(const QString& path, const QString& type = PersistentStoreCoordinator::SQLiteStoreType,
              Error* error = nullptr);
    void close();
};

} // namespace ObjectStoreTest
