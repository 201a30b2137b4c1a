#include "sync/DatabaseSyncManager.h"

#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <algorithm>

namespace {

// The affected records and every synced record the server context holds as inserted or updated.
QList<SyncedObject*> touchedObjects(ManagedObjectContext* server, const QSet<ManagedObject*>& affected)
{
    QSet<ManagedObject*> all = affected;
    for (ManagedObject* o : server->insertedObjects())
        all.insert(o);
    for (ManagedObject* o : server->updatedObjects())
        all.insert(o);
    QList<SyncedObject*> touched;
    for (ManagedObject* o : std::as_const(all)) {
        auto* synced = dynamic_cast<SyncedObject*>(o);
        if (synced && !o->isDeleted())
            touched.append(synced);
    }
    return touched;
}

} // namespace

bool DatabaseSyncManager::processTouchedObjectsInServerContext(ManagedObjectContext* server, ManagedObjectContext* client,
                                                               Error* error)
{
    QSet<ManagedObject*> affected;
    for (;;) {
        if (cancelled())
            return false;
        bool changed = false;
        if (!deleteObjectsAfterSyncing(server, client, affected, changed, error))
            return false;
        changed = false;
        if (!checkForConflictAfterSyncing(server, client, affected, changed, error))
            return false;
        if (changed)
            continue;
        if (!informObjectsAfterSolvingConflicts(server, client, affected, error))
            return false;
        changed = false;
        fixStartPersonAfterSyncing(server, affected, changed);
        if (!changed)
            return true;
    }
}

bool DatabaseSyncManager::deleteObjectsAfterSyncing(ManagedObjectContext* server, ManagedObjectContext* client,
                                                    QSet<ManagedObject*>& affected, bool& changed, Error*)
{
    changed = false;
    // Objects already asked keep their answer until something is deleted or the affected set grows.
    QSet<ManagedObject*> settled;
    for (bool again = true; again;) {
        again = false;
        if (cancelled())
            return false;
        for (SyncedObject* object : touchedObjects(server, affected)) {
            if (object->isDeleted() || settled.contains(object))
                continue;
            QSet<SyncedObject*> further;
            const bool remove = object->shouldBeDeletedAfterSyncing(&further, client);
            const qsizetype before = affected.size();
            for (SyncedObject* o : std::as_const(further))
                affected.insert(o);
            if (remove) {
                affected.remove(object);
                server->deleteObject(object);
                server->processPendingChanges();
                changed = true;
                settled.clear();
                again = true;
                break;
            }
            settled.insert(object);
            if (affected.size() > before) {
                again = true;
                break;
            }
        }
    }
    return true;
}

bool DatabaseSyncManager::checkForConflictAfterSyncing(ManagedObjectContext* server, ManagedObjectContext* client,
                                                       QSet<ManagedObject*>& affected, bool& changed, Error* error)
{
    changed = false;
    QList<SyncedObject*> touched = touchedObjects(server, affected);
    std::stable_sort(touched.begin(), touched.end(), [](SyncedObject* a, SyncedObject* b) {
        return a->priorityForSortingBeforeCheckingForConflicts() > b->priorityForSortingBeforeCheckingForConflicts();
    });
    for (SyncedObject* object : std::as_const(touched)) {
        if (object->isDeleted())
            continue;
        if (cancelled())
            return false;
        const qsizetype asked = m_conflictResults.size();
        if (!object->checkAfterSyncingWithClientContext(client, error, &m_conflictResults))
            return false;
        if (m_conflictResults.size() > asked) {
            server->processPendingChanges();
            changed = true;
            return true;
        }
    }
    return true;
}

bool DatabaseSyncManager::informObjectsAfterSolvingConflicts(ManagedObjectContext* server, ManagedObjectContext* client,
                                                             QSet<ManagedObject*>& affected, Error* error)
{
    for (SyncedObject* object : touchedObjects(server, affected)) {
        if (!object->isDeleted() && !object->finishedSyncing(client, error))
            return false;
    }
    return true;
}

void DatabaseSyncManager::fixStartPersonAfterSyncing(ManagedObjectContext* server, QSet<ManagedObject*>& affected,
                                                     bool& changed)
{
    FetchRequest request(QStringLiteral("Person"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("isStartPerson == YES")));
    QList<ManagedObject*> starts = server->executeFetchRequest(request);
    starts.removeIf([](ManagedObject* o) { return o->isDeleted(); });
    for (qsizetype i = 1; i < starts.size(); ++i) {
        starts.at(i)->setValue(false, QStringLiteral("isStartPerson"));
        affected.insert(starts.at(i));
        changed = true;
    }
}
