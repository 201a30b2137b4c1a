#include "model/ManagedObjectContext_DateCache.h"

#include "model/ManagedObjectContext_NameCache.h"
#include "objectstore/ManagedObjectContext.h"

#include <QMutex>

namespace {

// Walks all objects of an entity in pages, so a large database never holds every object at once.
void forEachObject(ManagedObjectContext* context, const QString& entityName, const std::function<void(ManagedObject*)>& body)
{
    constexpr int PageSize = 1000;
    FetchRequest request(entityName);
    request.setSortDescriptors({});
    const QList<ManagedObject*> all = context->executeFetchRequest(request);
    for (qsizetype start = 0; start < all.size(); start += PageSize) {
        const qsizetype end = std::min(all.size(), start + PageSize);
        for (qsizetype i = start; i < end; ++i)
            body(all.at(i));
        // A page whose caches came out as they were goes back to the store: a large database is
        // not held in memory for a check that changed nothing. Changed records stay until saved.
        for (qsizetype i = start; i < end; ++i)
            context->refreshObject(all.at(i), true);
    }
}

QMutex s_updaterLock;
std::function<void(ManagedObject*)>& personUpdater()
{
    static std::function<void(ManagedObject*)> updater;
    return updater;
}

} // namespace

namespace DateCache {

void updateDateCache(ManagedObjectContext* context)
{
    const QString key = QStringLiteral("date");
    // Setting the date to itself goes through the event's setter, which refreshes its caches.
    forEachObject(context, QStringLiteral("Event"), [&](ManagedObject* event) { event->setValue(event->value(key), key); });
}

} // namespace DateCache

namespace NameCache {

void setPersonNameCacheUpdater(std::function<void(ManagedObject*)> updater)
{
    QMutexLocker lock(&s_updaterLock);
    personUpdater() = std::move(updater);
}

void updateNameCache(ManagedObjectContext* context)
{
    std::function<void(ManagedObject*)> updater;
    {
        QMutexLocker lock(&s_updaterLock);
        updater = personUpdater();
    }
    if (!updater)
        return;
    forEachObject(context, QStringLiteral("Person"), updater);
}

} // namespace NameCache
