#pragma once

#include "foundation/Error.h"
#include "model/CoreDataPackageController.h"
#include "objectstore/TextAttributeIndex.h"
#include "sync/SyncConflictAnswerCache.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class DatabaseSyncManager;
class ManagedObject;
class ManagedObjectContext;

// What the merge run tells and asks; every call comes on the main thread.
class DatabaseSyncManagerDelegate
{
public:
    virtual ~DatabaseSyncManagerDelegate() = default;
    virtual void databaseSyncManagerFinishedSyncingWithResourceFileIDs(DatabaseSyncManager* manager,
                                                                       const QSet<QString>& resourceFileIDs) = 0;
    virtual void databaseSyncManagerFailedWithError(DatabaseSyncManager* manager, const Error& error) = 0;
    // Answer later (or at once) with solveConflictUsingResult, or cancel.
    virtual void databaseSyncManagerDetectedConflict(DatabaseSyncManager* manager, const QVariantMap& conflictInfo) = 0;
    // Answer later (or at once) with continueWithResourcePath (empty: the file is missing), or cancel.
    virtual void databaseSyncManagerRequestsResourceFileWithID(DatabaseSyncManager* manager, const QString& fileID) = 0;
};

// One level of the run's progress stack.
struct DatabaseSyncManagerProgressBlock
{
    qint32 steps = 0;
    float baseProgress = 0;
    float localProgress = 0;
    qint32 stepsDone = 0;
    float factor = 0;
};

// One merge run: replays the change log of a linked client package into the server package, asks the
// user where both sides changed the same thing, cleans up, and replaces the client package with a
// new linked copy of the merged server. Without a client package it makes the first link.
//
// Neither package is changed in place: the merged server and the new client copy are built under
// temporary names beside their packages and then renamed into place behind an intent marker, which
// the next run (or recoverInterruptedRun) completes. A failed or cancelled run leaves both as they were.
class DatabaseSyncManager : public QObject, private CoreDataPackageControllerDelegateProtocol
{
public:
    DatabaseSyncManager(const QString& serverDatabasePath, const QString& serverDeviceID, const QString& serverDeviceName,
                        const QString& clientDatabasePath, const QString& clientDeviceID, const QString& clientDeviceName,
                        DatabaseSyncManagerDelegate* delegate, QObject* parent = nullptr);
    ~DatabaseSyncManager() override;

    void beginSyncing();
    // Main thread: stops the run and returns after its worker ended; the delegate hears nothing more.
    void cancelSyncing();
    [[nodiscard]] float syncProgress() const;
    void solveConflictUsingResult(const QString& result);
    void continueWithResourcePath(const QString& path);
    [[nodiscard]] bool isSyncing() const { return m_thread != nullptr; }

    [[nodiscard]] static Error errorWithDescription(const QString& description);

    // Finishes (or rolls back) a run that stopped between its staging and its renames; called by every
    // run for its two packages and by whoever opens a package. Acts only on names made from the
    // package's own, in its own folder, on files of this user that nobody else can change. An intent
    // marker beside the package that asks for anything else is left alone; `notice` (main thread only)
    // then receives, the first time that file is met, a text for the user. Returns an error only when
    // the package could not be put in order.
    static std::optional<Error> recoverInterruptedRun(const QString& packagePath, QString* notice = nullptr);

    // Calls the stage hook (for the run's own phases).
    static void reachStage(const char* stage);
    // Test seam: called with the name of each stage the run reaches ("replay", "serverSaved",
    // "copy", "staged", "betweenRenames").
    static void setStageHook(std::function<void(const char* stage)> hook);

    // Progress stack.
    void pushProgressBlock(int steps);
    void pushProgressBlock();
    void popProgressBlock();
    void progressStep();
    void setBlockProgress(float progress);
    [[nodiscard]] float calculateSyncProgress() const;

    // Importing (worker).
    ManagedObject* objectInContext(ManagedObjectContext* context, const QString& entityName, const QString& globalID,
                                   Error* error);
    bool importChangesFromClient(CoreDataPackageController* client, const QString& withDatabaseID,
                                 CoreDataPackageController* intoServer, const QString& syncID, const QDateTime& syncDate,
                                 Error* error);
    bool importAdditionsFromClientContext(ManagedObjectContext* client, ManagedObjectContext* server, Error* error);
    bool importAttributeModificationsFromClientContext(ManagedObjectContext* client, ManagedObjectContext* server,
                                                       const QHash<QString, QDateTime>& withModifications, Error* error);
    bool importDeletionsFromClientContext(ManagedObjectContext* client, ManagedObjectContext* server, Error* error);
    bool importToOneRelationModificationsFromClientContext(ManagedObjectContext* client, ManagedObjectContext* server,
                                                           const QHash<QString, QDateTime>& withServerModifications,
                                                           Error* error);
    bool importRemoveRelationModificationsFromClientContext(ManagedObjectContext* client, ManagedObjectContext* server,
                                                            Error* error);
    bool importAddRelationModificationsFromClientContext(ManagedObjectContext* client, ManagedObjectContext* server,
                                                         Error* error);

    // A person changed on one side and deleted on the other is asked about before the changes are
    // replayed; the answer that keeps the change keeps the person with what it holds (`m_keptAgainstDeletion`
    // for a deletion of the client, restored from the client for a deletion of the server).
    bool askAboutEditsAgainstDeletions(ManagedObjectContext* client, ManagedObjectContext* server,
                                       const QSet<QString>& changedOnServer, Error* error);
    [[nodiscard]] bool isKeptAgainstDeletion(const QString& globalID) const { return m_keptAgainstDeletion.contains(globalID); }

    // PostProcessing and ConflictHandling (worker).
    bool processTouchedObjectsInServerContext(ManagedObjectContext* server, ManagedObjectContext* client, Error* error);
    bool reportConflictInfo(const QVariantMap& conflictInfo, QString* result);

    // ClientIntegration and ResourceHandling (worker).
    std::optional<QSet<QString>> importClientsFromClientPackage(CoreDataPackageController* client,
                                                                CoreDataPackageController* intoServer,
                                                                ManagedObject* clientInServer, Error* error);
    bool restoreOriginalClientClients(const QSet<QString>& clients, CoreDataPackageController* server,
                                      CoreDataPackageController* client, Error* error);
    [[nodiscard]] static QSet<QString> resourceFilesIDsInContext(ManagedObjectContext* context);
    // The media file identifiers one media record holds.
    [[nodiscard]] static QSet<QString> resourceFilesIDsOfObject(const ManagedObject* media);
    // The global IDs of the records that the client's deletions removed from the server (what they
    // named and what went with it), once the deletions are imported: the user was asked about them
    // where they were many.
    [[nodiscard]] QSet<QString> deletedGlobalIDs() const;

private:
    struct Run;
    // CoreDataPackageControllerDelegateProtocol: every media lookup of the run's packages.
    QUrl packageController(CoreDataPackageController* controller, const QString& requestsURLForFileIdentifier) override;

    // Recovery: the staged sibling of a package for one run, its intent marker, and the renames.
    static QString stagedPathFor(const QString& packagePath, const QString& runID);
    static bool writeIntent(const QString& packagePath, const QString& runID);
    static void removeIntent(const QString& packagePath);
    static std::optional<Error> rollForward(const QString& packagePath, const QString& runID);

    void sync();
    bool runMerge(Run& run, Error* error);
    // Asks before the deletions of a run take a large part of any kind of record (persons, families,
    // events, sources, media and their files); "Server" empties `doomed`.
    bool confirmManyDeletions(ManagedObjectContext* server, QList<ManagedObject*>& doomed, Error* error);
    void rememberDeletions(ManagedObjectContext* server);
    // Device identifiers of the run of the shape devices give them.
    bool checkDeviceIDs(Error* error) const;
    bool buildClientCopy(Run& run, Error* error);
    bool commit(Run& run, Error* error);
    void finished(const QSet<QString>& resourceFileIDs);
    void failed(const Error& error);
    bool cancelled() const { return m_threadCancelled.load(); }
    // Posts `call` to the main thread; it runs only while this manager lives.
    void onMainThread(std::function<void()> call);
    // One question at a time: the worker waits until the main thread answers or the run is cancelled.
    bool ask(const std::function<void()>& informDelegate, QString* answer);
    bool deleteObjectsAfterSyncing(ManagedObjectContext* server, ManagedObjectContext* client,
                                   QSet<ManagedObject*>& affected, bool& changed, Error* error);
    bool checkForConflictAfterSyncing(ManagedObjectContext* server, ManagedObjectContext* client,
                                      QSet<ManagedObject*>& affected, bool& changed, Error* error);
    bool informObjectsAfterSolvingConflicts(ManagedObjectContext* server, ManagedObjectContext* client,
                                            QSet<ManagedObject*>& affected, Error* error);
    void fixStartPersonAfterSyncing(ManagedObjectContext* server, QSet<ManagedObject*>& affected, bool& changed);
    QVariantMap editAgainstDeletionConflict(ManagedObject* editedPerson, bool editedOnServer);
    bool restoreFromClient(ManagedObject* clientPerson, ManagedObjectContext* server, Error* error);
    bool importSyncClientClient(ManagedObject* clientRecord, CoreDataPackageController* intoServer,
                                ManagedObject* clientInServer, ManagedObject* serverRecordOfClient, Error* error);

    DatabaseSyncManagerDelegate* m_delegate;
    QString m_serverDatabasePath;
    QString m_clientDatabasePath;
    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_threadCancelled{false};
    QString m_serverDeviceID;
    QString m_serverDeviceName;
    QString m_clientDeviceID;
    QString m_clientDeviceName;

    // The pending question (conflict or media file) and its answer.
    std::mutex m_questionLock;
    std::condition_variable m_questionAnswered;
    bool m_questionPending = false;
    bool m_answered = false;
    QString m_currentResult;

    mutable QMutex m_progressLock;
    std::vector<DatabaseSyncManagerProgressBlock> m_progressBlocks;
    QSet<QString> m_deletedGlobalIDs; // under m_progressLock
    SyncConflictAnswerCache m_conflictResults;
    // Global ids of what the user kept against a deletion of the client (worker, one import).
    QSet<QString> m_keptAgainstDeletion;

    // Change records name their objects by global id: while changes are imported, one map per context and
    // kind, made on first use, stands in for a search through every object of that kind per record.
    using GlobalIDMaps = QHash<std::pair<const ManagedObjectContext*, QString>, TextAttributeIndex>;
    std::optional<GlobalIDMaps> m_globalIDMaps;
    TextAttributeIndex* globalIDMap(ManagedObjectContext* context, const QString& entityName, Error* error);
    // Makes the objects that the records name ready, so that they load together and not one by one.
    void prepareObjectsOfRecords(const QList<ManagedObject*>& records, const QList<ManagedObjectContext*>& contexts);
    void noteInsertedObject(ManagedObjectContext* context, const QString& entityName, const QString& globalID,
                            ManagedObject* object);
};
