#include "model/ManagedObjectContext_DateCache.h"

#include "model/ManagedObjectContext_NameCache.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectID.h"
#include "objectstore/Predicate.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteSchemaBound.h"
#include "objectstore/SQLiteStore.h"

#include <QFile>

#include <sqlite3.h>

#include <limits>

#include <QMutex>

namespace {

// Walks all objects of an entity in pages, so a large database never holds every object at once.
void forEachObject(ManagedObjectContext* context, const QString& entityName, const std::function<void(ManagedObject*)>& body,
                   PredicatePtr predicate = {})
{
    constexpr int PageSize = 1000;
    FetchRequest request(entityName);
    request.setSortDescriptors({});
    request.setPredicate(std::move(predicate));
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

// The stored persons whose records are larger than names make them, told from the sizes the store
// file records for its rows, so that not one of them is read.
QList<ManagedObject*> storedPersonsTooLargeToRead(ManagedObjectContext* context)
{
    constexpr qint64 MaximumNameRecordBytes = 256 * 1024;
    PersistentStoreCoordinator* coordinator = context->persistentStoreCoordinator();
    auto* store = dynamic_cast<SQLiteStore*>(coordinator ? coordinator->firstPersistentStore() : nullptr);
    const ManagedObjectModel* model = context->managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(QStringLiteral("Person")) : nullptr;
    if (!store || !entity || store->path().isEmpty() || store->path() == QLatin1String(":memory:"))
        return {};
    const QByteArray table = PersistentStore::tableForEntity(entity).toUtf8();
    sqlite3* db = nullptr;
    qint64 root = 0;
    if (sqlite3_open_v2(QFile::encodeName(store->path()).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &s, nullptr)
                == SQLITE_OK
            && sqlite3_bind_text(s, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW)
            root = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    if (root <= 0 || root > std::numeric_limits<quint32>::max())
        return {};
    QList<ManagedObject*> persons;
    const QSet<qint64> keys = SQLiteSchemaBound::largeRows(store->path(), quint32(root), MaximumNameRecordBytes).value_or(QSet<qint64>());
    for (const qint64 key : keys)
        if (ManagedObject* person = context->objectWithID(ManagedObjectID(store->identifier(), entity, key)))
            persons.append(person);
    return persons;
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
    // A record of a name of megabytes is not read whole for its derived names: it keeps the ones it
    // has until it is edited. It stays out of the fetch, so no batch of records reads it either.
    QVariantList tooLarge;
    for (ManagedObject* person : storedPersonsTooLargeToRead(context))
        if (person->isFault())
            tooLarge.append(person->variant());
    forEachObject(context, QStringLiteral("Person"), updater,
                  tooLarge.isEmpty() ? PredicatePtr()
                                     : Predicate::predicateWithFormat(QStringLiteral("NOT (SELF IN %@)"), {QVariant(tooLarge)}));
}

} // namespace NameCache
