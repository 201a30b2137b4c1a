#pragma once

#include "model/CoreDataPackageManagedObjectContext.h"

#include <QHash>

class SyncedObject;

// The context of every open database package, keeping the change log that synchronisation works from.
// A client copy (its metadata names a sync server) numbers every insertion, deletion and change of a
// synchronised property; a server database with linked clients records, per client, which property of
// which object changed and when. Nothing is logged while undoing or redoing.
class CoreDataSyncedManagedObjectContext : public CoreDataPackageManagedObjectContext
{
    Q_OBJECT
public:
    explicit CoreDataSyncedManagedObjectContext(QObject* parent = nullptr);
    ~CoreDataSyncedManagedObjectContext() override;

    static const QString ErrorDomain; // "ContextSyncing"

    // Fails (and stays disabled) when the last change number cannot be fetched.
    std::optional<Error> enableSyncLogging();
    void disableSyncLogging();
    [[nodiscard]] bool isSyncLoggingEnabled() const { return m_enabled; }
    [[nodiscard]] bool loggingRequired() const;
    [[nodiscard]] bool isClientCopy() const;
    [[nodiscard]] quint64 lastChangeIndex() const { return m_lastChangeIndex; }
    quint64 incrementChangeNumber();

    // While suspended (nested), nothing is logged: for rewriting derived values only.
    void suspendSyncLogging() { ++m_suspended; }
    void resumeSyncLogging() { --m_suspended; }

    void logInsertedObject(SyncedObject* object);
    void logDeletedObject(SyncedObject* object);
    void logChangedObjectAttribute(SyncedObject* object, const QString& attribute);
    void logChangedObjectRelation(SyncedObject* object, const QString& relation);
    void logChangedObjectRelationByAddingObject(SyncedObject* object, const QString& relation, ManagedObject* added);
    void logChangedObjectRelationByRemovingObject(SyncedObject* object, const QString& relation,
                                                  ManagedObject* removed);
    void logModificationForObject(SyncedObject* object, const QString& key);
    void objectsDidChangeNotification(const Notification& notification);
    void undoManagerDidUndoOrRedo(const Notification& notification);

    ManagedObject* addSyncClientDatabaseID(const QString& databaseID, const QString& deviceID,
                                           const QString& computerName, const QDateTime& lastSyncDate,
                                           const QString& lastSyncID);
    void removeSyncClientDatabaseID(const QString& databaseID);
    [[nodiscard]] ManagedObject* syncClientWithDatabase(const QString& databaseID);
    bool unlinkDeviceWithID(const QString& deviceID);
    // Clients: writes the "syncClients" metadata from the SyncClient records.
    void updateMetadataAboutLinkedClients();

private:
    bool guardsPass() const;
    ManagedObject* insertChange(const QString& entityName, SyncedObject* object);
    QList<ManagedObject*> fetchSyncClients(const QString& databaseID);

    bool m_enabled = false;
    QHash<QString, ManagedObject*> m_clients;
    quint64 m_lastChangeIndex = 0;
    int m_suspended = 0;
    bool m_replayingUndo = false;
    // isClientCopy() is asked on every insert and change: remembered per controller and metadata generation.
    mutable const CoreDataPackageController* m_roleController = nullptr;
    mutable quint64 m_roleGeneration = 0;
    mutable bool m_roleIsClientCopy = false;
    ObserverToken m_changeObserver;
    ObserverToken m_undoObserver;
    ObserverToken m_redoObserver;
};
