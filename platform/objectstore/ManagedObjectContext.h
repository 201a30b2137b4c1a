#pragma once

#include "foundation/Error.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObject_p.h"
#include "objectstore/ObjectRegistry.h"
#include "objectstore/PersistentStore.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <deque>
#include <future>
#include <memory>
#include <vector>

class PersistentStoreCoordinator;
class UndoManager;

// A scratch pad of managed objects over one coordinator. It belongs to the thread that made it.
//
// Notifications (NotificationCenter::defaultCenter(), object = the context):
//  - ObjectsDidChangeNotification after processPendingChanges (at the latest at the end of the event-loop
//    turn in which the changes happened): user info "inserted", "updated", "deleted" (QVariantList of
//    ManagedObject*), "updatedKeys" (QVariantList of QStringList, parallel to "updated"),
//    "invalidatedAll" (true after reset);
//  - WillSaveNotification before a save; DidSaveNotification after it with "inserted", "updated", "deleted".
class ManagedObjectContext : public QObject
{
    Q_OBJECT
public:
    explicit ManagedObjectContext(QObject* parent = nullptr);
    ~ManagedObjectContext() override;

    static const QString ObjectsDidChangeNotification;  // "NSManagedObjectContextObjectsDidChangeNotification"
    static const QString WillSaveNotification;          // "NSManagedObjectContextWillSaveNotification"
    static const QString DidSaveNotification;           // "NSManagedObjectContextDidSaveNotification"
    static const QString InsertedObjectsKey;            // "inserted"
    static const QString UpdatedObjectsKey;             // "updated"
    static const QString DeletedObjectsKey;             // "deleted"
    static const QString UpdatedKeysKey;                // "updatedKeys"
    static const QString InvalidatedAllObjectsKey;      // "invalidatedAll"

    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator);
    [[nodiscard]] PersistentStoreCoordinator* persistentStoreCoordinator() const { return m_coordinator.get(); }
    [[nodiscard]] const ManagedObjectModel* managedObjectModel() const;

    // The context makes its own undo manager (on threads with an event loop); setUndoManager shares
    // another one (not owned), nullptr turns undo off.
    [[nodiscard]] UndoManager* undoManager() const;
    void setUndoManager(UndoManager* undoManager);

    // Objects.
    ManagedObject* insertNewObjectForEntityForName(const QString& entityName);
    ManagedObject* insertNewObject(const EntityDescription* entity);
    void insertObject(ManagedObject* object);   // takes back an object that was deleted or undone
    void deleteObject(ManagedObject* object);
    [[nodiscard]] ManagedObject* objectRegisteredForID(const ManagedObjectID& objectID) const;
    // A fault for the ID without asking the store (nullptr for IDs of another store or an abstract entity).
    [[nodiscard]] ManagedObject* objectWithID(const ManagedObjectID& objectID);
    // The object when its record exists (loaded), else nullptr and an error.
    [[nodiscard]] ManagedObject* existingObjectWithID(const ManagedObjectID& objectID, Error* error = nullptr);
    [[nodiscard]] ManagedObjectID managedObjectIDForURIRepresentation(const QString& uri) const;
    // The object of an URI string made by objectID().URIRepresentation(), or nullptr for malformed, foreign
    // or vanished ones.
    [[nodiscard]] ManagedObject* objectForURIString(const QString& uri);

    // Fetching.
    [[nodiscard]] QList<ManagedObject*> executeFetchRequest(const FetchRequest& request, Error* error = nullptr);
    [[nodiscard]] QList<ManagedObjectID> executeFetchRequestForObjectIDs(const FetchRequest& request, Error* error = nullptr);
    // Honours the request's result type: ManagedObject* variants, ManagedObjectID variants or one count.
    [[nodiscard]] QVariantList execute(const FetchRequest& request, Error* error = nullptr);
    // -1 on error.
    [[nodiscard]] qint64 countForFetchRequest(const FetchRequest& request, Error* error = nullptr);

    // Changes.
    [[nodiscard]] bool hasChanges() const;
    [[nodiscard]] QList<ManagedObject*> insertedObjects() const;
    [[nodiscard]] QList<ManagedObject*> updatedObjects() const;
    [[nodiscard]] QList<ManagedObject*> deletedObjects() const;
    [[nodiscard]] QList<ManagedObject*> registeredObjects() const;
    void processPendingChanges();
    // Writes all changes in one transaction; on failure the store is as before and the changes stay.
    virtual bool save(Error* error = nullptr);
    // Bulk work (an import into a new document): the rows of the objects inserted so far go into the
    // store on a worker thread while this thread goes on, inside a transaction of the store that the
    // next save() completes. The objects stay unsaved until then; values changed meanwhile are written
    // again by that save, and a failed save or rollback() drops everything written ahead. One write
    // runs at a time; the next call, save(), rollback() and reset() wait for it. `buildIndexes` also
    // builds the indexes the store put off, for the tables holding rows. Does nothing on stores that
    // cannot write ahead. False with the error of a write that failed (which also dropped the rest).
    bool writeInsertedObjectsAhead(bool buildIndexes = false, Error* error = nullptr);
    // The same without waiting for a write still running: the new rows are written after it.
    bool queueInsertedObjectsAhead(Error* error = nullptr);
    // Waits for a running write ahead; false with its error if it failed.
    bool waitForWriteAhead(Error* error = nullptr);
    // A write ahead still runs, and how many objects were inserted or written ahead since the last
    // release: bulk work may go on without waiting for the worker, up to a bound of its own.
    [[nodiscard]] bool isWritingAhead() const;
    [[nodiscard]] size_t objectsNotLetGoSinceWritingAhead() const;
    // Bulk work again: lets objects whose rows went ahead in a write that has finished give back their
    // values, so memory follows the records in hand; they load again from the open transaction when
    // used. Kept are objects changed since their write, observed ones, those `keep` names, and those
    // whose loaded relationships hold objects the store does not have as they are. Until the next
    // save completes, a dropped write ahead loses the released values with the rest. Answers how
    // many were released.
    qsizetype releaseWrittenAheadObjects(const std::function<bool(const ManagedObject*)>& keep = {});
    void rollback();
    void reset();
    void refreshObject(ManagedObject* object, bool mergeChanges);
    void refreshAllRegisteredObjects();

    // Undo grouping shortcuts on undoManager().
    void undo();
    void redo();

    // Loads the to-many relationship `key` of each of `objects` that has not loaded it yet, and the
    // objects themselves, with a few store queries instead of one per object: for long read-only work
    // that will walk the relationship of them all.
    void prefetchToMany(const QList<ManagedObject*>& objects, const QString& key);

    // Every record of an entity (its sub-entities included) that links somewhere through its to-one
    // relationship `key`, with the record it links to, in the order a fetch gives them. Read from the
    // store's keys alone: the objects stay faults unless they are loaded already. Only while nothing
    // unsaved is in the context and the store can answer so; false otherwise (nothing read then).
    bool fetchToOneLinks(const QString& entityName, const QString& key,
                         std::vector<std::pair<ManagedObject*, ManagedObject*>>* links, Error* error = nullptr);

    // Every record of an entity (its sub-entities included), table by table in key order: the values
    // of the attributes `keys` and the records its to-ones `toOneKeys` link to (faults unless loaded,
    // nullptr where none), handed to `visit` without making objects for the records themselves. Only
    // while nothing unsaved is in the context and the store can read so; false otherwise (nothing read then).
    using ValuesAndLinksVisitor = std::function<void(const QVariantList& values, const std::vector<ManagedObject*>& linked)>;
    bool readValuesAndLinks(const QString& entityName, const QStringList& keys, const QStringList& toOneKeys,
                            const ValuesAndLinksVisitor& visit, Error* error = nullptr);

    // The IDs of a fetch in its order, read by a function that may run on a worker thread while this
    // context goes on: the store reads them on a read-only connection of its own and sees what is saved
    // when the function runs. Only for a fetch without a predicate whose order the store can give,
    // while nothing unsaved of the entity is in the context; none otherwise.
    using ObjectIDsReader = std::function<bool(QList<ManagedObjectID>* ids, Error* error)>;
    [[nodiscard]] ObjectIDsReader objectIDsReaderForWorker(const FetchRequest& request) const;

    // Faults load at most this many records of one entity at once.
    static constexpr int FaultBatchSize = 100;

private:
    bool handOverInsertedObjects(bool buildIndexes, bool behindRunningWrite, Error* error);
    void forgetWriteAhead();
    // Waits for a running write and drops everything written ahead from the store.
    void dropWriteAhead();
    friend class ManagedObject;
    friend class ManagedObjectPredicateAccess;
    struct Fetched;

    enum PendingKind { PendingInsert, PendingUpdate, PendingDelete };

    PersistentStore* store() const;
    // Makes the object for `pk` and puts it into `slot`, its empty place in the registry.
    ManagedObject* createObject(const EntityDescription* entity, qint64 pk, ManagedObject*& slot);
    ManagedObject* objectForRef(const ObjectRef& ref);
    void fillObject(ManagedObject* object, const StoreRow& row);
    void loadFault(ManagedObject* object);
    void loadObjects(const QList<ManagedObject*>& objects);
    // The records that key paths such as "man.fullName" reach through to-one links from loaded
    // objects, read in batches: a sort in memory would otherwise read them one query at a time.
    void loadToOneTargets(const QList<ManagedObject*>& objects, const QList<SortDescriptor>& descriptors);
    void loadToMany(ManagedObject* object, int relationshipSlot);
    // The loaded set of a to-many relationship from the refs the store gave.
    std::unique_ptr<ToManySet> toManySetFromRefs(ManagedObject* object, const RelationshipDescription* relationship,
                                                 const QList<ObjectRef>& refs);
    void queueFault(ManagedObject* object);
    // Adding `added` to the to-many `inverse` of `target`, a record let go after its row was written
    // ahead, waits until that set is loaded: loading the record and its set only to add one member is
    // what linking families to persons read back cost. False when the set is to be changed now.
    bool deferInverseAddition(ManagedObject* target, const RelationshipDescription* inverse, ManagedObject* added);

    // Change bookkeeping, called by ManagedObject.
    void objectWillChange(ManagedObject* object);
    void objectDidChange(ManagedObject* object, const QString& key);
    void registerUndo(std::function<void()> action);
    bool undoEnabled() const;
    void schedulePendingChanges();
    void noteJoinChange(const RelationshipDescription* relationship, ManagedObject* owner, ManagedObject* other, bool added);

    bool fetchObjects(const FetchRequest& request, QList<ManagedObject*>* result, Error* error);
    bool hasPendingChangesFor(const QList<const EntityDescription*>& entities) const;
    bool validateForSave(const QList<ManagedObject*>& changed, const QList<ManagedObject*>& deleted, Error* error);
    void unregisterAll(bool mayFreeLater = false);

    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::shared_ptr<const ManagedObjectModel> m_modelKeepAlive;
    ObjectRegistry m_registry;
    std::vector<std::unique_ptr<ManagedObject>> m_graveyard;   // objects dropped by reset while a call is running
    ObjectList m_inserted;
    ObjectList m_updated;
    ObjectList m_deleted;
    // Since the last processPendingChanges.
    ObjectList m_pendingInserted;
    ObjectList m_pendingDeleted;
    QHash<ManagedObject*, QSet<QString>> m_pendingUpdated;
    bool m_pendingScheduled = false;
    bool m_processing = false;
    // Many-to-many changes since the last save, netted at save time.
    std::vector<JoinChange> m_joinChanges;
    // Faults waiting to load, per concrete entity, in the order they appeared.
    QHash<const EntityDescription*, std::vector<ManagedObject*>> m_faultQueues;
    std::unique_ptr<UndoManager> m_ownUndoManager;
    // Objects whose rows are written ahead, and the write running on the worker.
    std::vector<ManagedObject*> m_writtenAhead;
    size_t m_releaseCursor = 0;                  // m_writtenAhead before it was looked at for release
    std::vector<ManagedObject*> m_releaseLater;   // written ahead, but held back last time
    // Members added to to-many sets of records let go, until the set loads or the rows of the members
    // are written (their rows then say the same).
    QHash<ManagedObject*, std::vector<std::pair<const RelationshipDescription*, ManagedObject*>>> m_deferredAdditions;
    bool m_logInsertions = false;
    std::vector<ManagedObject*> m_insertionLog;
    size_t m_insertionLogCursor = 0;
    std::future<bool> m_writeAheadJob;
    Error m_writeAheadError;
    // Freeing the values of objects let go.
    std::future<void> m_freeingJob;
    QPointer<UndoManager> m_undoManager;
    bool m_undoManagerSet = false;
    qint64 m_localNextPk = 1;
    QHash<const EntityDescription*, ManagedObject::Factory> m_factories;
};
