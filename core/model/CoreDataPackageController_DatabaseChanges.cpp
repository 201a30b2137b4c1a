#include "model/CoreDataPackageController.h"

#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/SyncedObject.h"
#include "objectstore/UndoManager.h"

#include <QPointer>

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

const QString kChangeStampKey = QStringLiteral("changeDate");

// Records whose change stamp an undo or redo has just put back: their change is not stamped anew.
// Kept by the context, so that it goes with it; the undo steps reach it only while it is there.
class RestoredStamps : public QObject
{
public:
    explicit RestoredStamps(QObject* context) : QObject(context) { setObjectName(QStringLiteral("RestoredStamps")); }
    static RestoredStamps* of(QObject* context)
    {
        if (!context)
            return nullptr;
        // Only this file makes children of this name.
        if (QObject* found = context->findChild<QObject*>(QStringLiteral("RestoredStamps"), Qt::FindDirectChildrenOnly))
            return static_cast<RestoredStamps*>(found);
        return new RestoredStamps(context);
    }
    QSet<SyncedObject*> records;
};

// Puts `stamp` back as the record's change stamp when the step is undone (and the stamp it replaces
// when it is redone), so that taking a change back also takes back when it was made.
void registerStampRestore(UndoManager* undo, SyncedObject* object, const QVariant& stamp, const QPointer<RestoredStamps>& restored)
{
    undo->registerUndo([undo, object, stamp, restored] {
        registerStampRestore(undo, object, object->primitiveValueForKey(kChangeStampKey), restored);
        object->setPrimitiveValue(stamp, kChangeStampKey);
        object->logChangeOfSyncedAttribute(kChangeStampKey);
        if (restored)
            restored->records.insert(object);
    });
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
    const QPointer<RestoredStamps> restored = RestoredStamps::of(m_managedObjectContext.get());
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
        // An undo or redo put the stamp of its step back along with the data.
        if (restored && restored->records.remove(object))
            continue;
        UndoManager* undo = m_managedObjectContext ? m_managedObjectContext->undoManager() : nullptr;
        const QVariant before = object->primitiveValueForKey(kChangeStampKey);
        const bool registering = undo && undo->isUndoRegistrationEnabled();
        if (undo)
            undo->disableUndoRegistration();
        object->setChangeDateToNow();
        if (undo)
            undo->enableUndoRegistration();
        // Within the user's step (a merge holds one open while it works), the step takes the stamp
        // back too; outside any step the stamp is no step of its own.
        if (registering && undo->groupingLevel() > 0 && object->entity()->attributeNamed(kChangeStampKey))
            registerStampRestore(undo, object, before, restored);
    }
    if (restored)
        restored->records.clear();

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
