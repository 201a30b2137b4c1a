/*
 * Loads the shared test model and opens or closes a store with a context on top of it.
 */
#include "ObjectStoreTestSupport.h"

#include <mutex>

namespace ObjectStoreTest {

QString testDataPath(const QString& name)
{
    return QStringLiteral(OBJECTSTORE_TEST_DATA "/") + name;
}

std::shared_ptr<const ManagedObjectModel> testModel()
{
    // The call_once guard loads the model a single time even if threads race; a failed load aborts
    // through qFatal, so callers never get null.
    static std::shared_ptr<const ManagedObjectModel> model;
    static std::once_flag once;
    std::call_once(once, [] {
        Error error;
        model = ManagedObjectModel::modelFromFile(testDataPath(QStringLiteral("TestModel.model")), &error);
        if (!model)
            qFatal("test model: %s", qPrintable(error.toString()));
    });
    return model;
}

bool Stack::open(const QString& path, const QString& type, Error* error)
{
    coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    store = coordinator->addPersistentStore(type, path, error);
    if (!store)
        return false;
    context = std::make_unique<ManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    return true;
}

void Stack::close()
{
    // The context goes first because it works on the coordinator; the raw store pointer is cleared
    // last.
    context.reset();
    coordinator.reset();
    store = nullptr;
}

} // namespace ObjectStoreTest
