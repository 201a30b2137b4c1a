#include "model/CoreDataPackageController.h"

#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/SyncedObject.h"
#include "objectstore/UndoManager.h"

namespace {

QList<SyncedObject*> syncedObjects(const QVariant& list)
{
    QList<SyncedObject*> objects;
    for (const QVariant& value : list.toList()) {
        if (auto* object = dynamic_cast<SyncedObject*>(ManagedObject::fromVariant(value)))
            objects.append(object);
    }
    return objects;
}

} // namespace

void CoreDataPackageController::startObservingChanges()
{
    if (m_isObservingDatabaseChanges)
        return;
    m_contextChangeObserver = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, m_managedObjectContext.get(),
        [this](const Notification& n) { managedObjectContextDidChange(n); });
    m_isObservingDatabaseChanges = true;
}

void CoreDataPackageController::stopObservingChanges()
{
    if (!m_isObservingDatabaseChanges)
        return;
    m_contextChangeObserver.reset();
    m_isObservingDatabaseChanges = false;
}

void CoreDataPackageController::managedObjectContextDidChange(const Notification& notification)
{
    const QVariantList updatedList = notification.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList();
    const QVariantList updatedKeys = notification.userInfo.value(ManagedObjectContext::UpdatedKeysKey).toList();
    const QList<SyncedObject*> deleted = syncedObjects(notification.userInfo.value(ManagedObjectContext::DeletedObjectsKey));

    QList<SyncedObject*> updated;
    for (qsizetype i = 0; i < updatedList.size(); ++i) {
        auto* object = dynamic_cast<SyncedObject*>(ManagedObject::fromVariant(updatedList.at(i)));
        if (!object)
            continue;
        updated.append(object);
        // A record made since the last save is announced as updated when edited again; it is still
        // new, not changed, and gets no change date before it was saved once.
        if (!m_updateChangeDates || object->isDeleted() || object->isInserted())
            continue;
        // The stamp itself arrives here as a change of "changeDate" alone; stamping it again would
        // never end.
        const QStringList keys = i < updatedKeys.size() ? updatedKeys.at(i).toStringList() : QStringList();
        if (keys.size() == 1 && keys.first() == QLatin1String("changeDate"))
            continue;
        UndoManager* undo = m_managedObjectContext ? m_managedObjectContext->undoManager() : nullptr;
        if (undo)
            undo->disableUndoRegistration();
        object->setChangeDateToNow();
        if (undo)
            undo->enableUndoRegistration();
    }

    QMutexLocker lock(&m_filesLock);
    // Only files already marked for removal can be taken back; with none, a large insert costs nothing here.
    if (!m_fileIdentifiersToDelete.isEmpty() || !m_savedFileIdentifiersToDelete.isEmpty()) {
        const QList<SyncedObject*> inserted = syncedObjects(notification.userInfo.value(ManagedObjectContext::InsertedObjectsKey));
        for (const QList<SyncedObject*>& inUse : {updated, inserted}) {
            for (SyncedObject* object : inUse) {
                if (object->isDeleted())
                    continue;
                for (const QString& identifier : object->fileIdentifiersToRemoveAfterDeleteObject()) {
                    m_fileIdentifiersToDelete.remove(identifier);
                    m_savedFileIdentifiersToDelete.remove(identifier);
                }
            }
        }
    }
    for (SyncedObject* object : deleted) {
        for (const QString& identifier : object->fileIdentifiersToRemoveAfterDeleteObject())
            m_fileIdentifiersToDelete.insert(identifier);
    }
}
