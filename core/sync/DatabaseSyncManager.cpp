/*
 * Synchronises a client database package with a server package on a worker thread. The run merges
 * the client's changes into a staged copy of the server package, derives a new client package from
 * the result, and then puts both in place with intents and a roll-forward, so the server package
 * stays unchanged until the commit. Questions and results are posted to the main thread for the
 * delegate; the worker sleeps on a condition variable until an answer or a cancel arrives.
 * m_thread doubles as the "in progress" mark, and the progress blocks are shared by both threads
 * under their own lock.
 */
#include "sync/DatabaseSyncManager.h"

#include "sync/SyncChangeChecks_p.h"
#include "sync/SyncDatabaseMediator.h"

#include "model/CoreDataModelHelper.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <exception>

namespace {

// Guards the one hook of the process, which all managers share.
std::mutex s_hookLock;
std::function<void(const char*)>& stageHook()
{
    static std::function<void(const char*)> hook;
    return hook;
}

} // namespace

void DatabaseSyncManager::reachStage(const char* stage)
{
    std::function<void(const char*)> hook;
    {
        // The hook is copied under the lock and called after it is released, so a hook may itself
        // call setStageHook without a deadlock.
        std::lock_guard lock(s_hookLock);
        hook = stageHook();
    }
    if (hook)
        hook(stage);
}

namespace {

QString newUniqueString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Returns true if nothing is left at the path, including when nothing was there. A dangling
// symbolic link does not "exist" for QFileInfo, hence the extra test. Of a link only the link
// itself is removed, not the directory it points to.
bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// `what` needs a %1, which takes the path.
Error fileSystemError(const QString& what, const QString& path)
{
    return Error(Error::CocoaDomain, Error::FileWriteUnknown, what.arg(path), {{Error::FilePathKey, path}});
}

} // namespace

// The state handed from runMerge to buildClientCopy to commit. It lives on the worker's stack, so
// whatever the main thread needs later has to be copied out of it.
struct DatabaseSyncManager::Run
{
    QString runID;
    QString serverPath;
    QString clientPath;
    QString stagedServerPath;
    QString stagedClientPath;
    bool clientExists = false;
    QString serverDatabaseID;
    QString clientDatabaseID;
    QString syncID;
    QDateTime syncDate;
    QSet<QString> clientClients;
    QSet<QString> resourceIDs;
    std::unique_ptr<CoreDataPackageController> server;
    std::unique_ptr<CoreDataPackageController> client;

    // Closes and forgets both controllers; nothing unsaved survives.
    void release()
    {
        server.reset();
        client.reset();
    }
    // The controllers go first, so that none still has a staged package open while its tree is
    // removed. This may run before the staged copies exist, because removeTree accepts a missing
    // path.
    void discardStaging()
    {
        release();
        removeTree(stagedServerPath);
        removeTree(stagedClientPath);
    }
};

DatabaseSyncManager::DatabaseSyncManager(const QString& serverDatabasePath, const QString& serverDeviceID,
                                         const QString& serverDeviceName, const QString& clientDatabasePath,
                                         const QString& clientDeviceID, const QString& clientDeviceName,
                                         DatabaseSyncManagerDelegate* delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_serverDatabasePath(serverDatabasePath)
    , m_clientDatabasePath(clientDatabasePath)
    , m_serverDeviceID(serverDeviceID)
    , m_serverDeviceName(serverDeviceName)
    , m_clientDeviceID(clientDeviceID)
    , m_clientDeviceName(clientDeviceName)
    , m_conflictResults([this](const QVariantMap& info, QString* answer) { return reportConflictInfo(info, answer); })
{
}

// The worker uses this object through a captured pointer, so it has to be joined before the
// members go away.
DatabaseSyncManager::~DatabaseSyncManager()
{
    cancelSyncing();
}

Error DatabaseSyncManager::errorWithDescription(const QString& description)
{
    return SyncConflictAnswerCache::errorWithDescription(description);
}

void DatabaseSyncManager::setStageHook(std::function<void(const char*)> hook)
{
    std::lock_guard lock(s_hookLock);
    stageHook() = std::move(hook);
}

void DatabaseSyncManager::beginSyncing()
{
    if (m_thread) {
        qWarning("sync already in progress!");
        return;
    }
    // Two steps for the whole run: buildClientCopy takes the first when the merge is done,
    // finished() takes the second.
    pushProgressBlock(2);
    m_threadCancelled = false;
    m_thread = std::make_unique<std::thread>([this] { sync(); });
}

void DatabaseSyncManager::cancelSyncing()
{
    if (!m_thread)
        return;
    // The flag is set before the lock is taken, and ask() tests it under the same lock. Either
    // ask() sees the flag and puts no question, or it has already cleared m_answered and the lines
    // below set it again. In the opposite order the worker could go to sleep after the wake-up,
    // and the join would hang.
    m_threadCancelled = true;
    {
        std::lock_guard lock(m_questionLock);
        m_answered = true;
        m_currentResult.clear();
    }
    m_questionAnswered.notify_all();
    // Blocks the caller until the worker reaches its next cancel check or ends. Results already
    // posted to the main thread then find m_thread empty and are dropped.
    if (m_thread->joinable())
        m_thread->join();
    m_thread.reset();
    m_delegate = nullptr;
}

float DatabaseSyncManager::syncProgress() const
{
    return calculateSyncProgress();
}

void DatabaseSyncManager::onMainThread(std::function<void()> call)
{
    // The call runs later from the event loop, when the manager may be gone; the guarded pointer
    // then drops it.
    QPointer<DatabaseSyncManager> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, call = std::move(call)] {
            if (self)
                call();
        },
        Qt::QueuedConnection);
}

// Questions --------------------------------------------------------------------------------------

bool DatabaseSyncManager::ask(const std::function<void()>& informDelegate, QString* answer)
{
    {
        std::lock_guard lock(m_questionLock);
        if (cancelled())
            return false;
        m_questionPending = true;
        m_answered = false;
        m_currentResult.clear();
    }
    // The answer comes back through solveConflictUsingResult or continueWithResourcePath. This
    // must not run on the main thread: the posted call could not be delivered while that thread
    // waits below.
    onMainThread(informDelegate);
    std::unique_lock lock(m_questionLock);
    // The predicate covers an answer that arrives before the wait starts as well as spurious
    // wake-ups. Without an answer the worker stays here until it is cancelled.
    m_questionAnswered.wait(lock, [this] { return m_answered; });
    m_questionPending = false;
    if (answer)
        *answer = m_currentResult;
    m_currentResult.clear();
    // A cancel also wakes the wait, with an empty result. The return value tells that apart from a
    // real empty answer.
    return !cancelled();
}

bool DatabaseSyncManager::reportConflictInfo(const QVariantMap& conflictInfo, QString* result)
{
    return ask(
        [this, conflictInfo] {
            if (m_delegate && m_thread)
                m_delegate->databaseSyncManagerDetectedConflict(this, conflictInfo);
        },
        result);
}

void DatabaseSyncManager::solveConflictUsingResult(const QString& result)
{
    {
        std::lock_guard lock(m_questionLock);
        // Only the first answer to an open question counts; a second one, or one that nobody asked
        // for, is ignored.
        if (!m_questionPending || m_answered)
            return;
        m_currentResult = result;
        m_answered = true;
    }
    m_questionAnswered.notify_all();
}

void DatabaseSyncManager::continueWithResourcePath(const QString& path)
{
    // File requests and conflicts share one answer slot, which works because the worker waits for
    // each question before it goes on.
    solveConflictUsingResult(path);
}

QUrl DatabaseSyncManager::packageController(CoreDataPackageController*, const QString& requestsURLForFileIdentifier)
{
    QString path;
    // Called by a package controller that has this object as its delegate. It turns the
    // asynchronous delegate request into a blocking one, so the controller gets the URL as a plain
    // return value.
    const bool answered = ask(
        [this, requestsURLForFileIdentifier] {
            if (m_delegate && m_thread)
                m_delegate->databaseSyncManagerRequestsResourceFileWithID(this, requestsURLForFileIdentifier);
        },
        &path);
    // No path: the file counts as missing.
    if (!answered || path.isEmpty())
        return {};
    return QUrl::fromLocalFile(path);
}

// Progress ---------------------------------------------------------------------------------------

void DatabaseSyncManager::pushProgressBlock(int steps)
{
    QMutexLocker lock(&m_progressLock);
    DatabaseSyncManagerProgressBlock block;
    block.steps = steps;
    if (m_progressBlocks.empty()) {
        block.baseProgress = 0;
        block.factor = 1.0f;
    } else {
        const DatabaseSyncManagerProgressBlock& p = m_progressBlocks.back();
        // A nested block covers exactly one step of its parent, starting where the parent stands.
        // If the parent has base 0, factor 1 and 1 of 2 steps done, the new block gets base 0.5
        // and factor 0.5; after 3 of its own 7 steps the total is 0.5 + 0.5 * 3/7, about 0.71.
        block.baseProgress = float(double(p.baseProgress) + double(p.factor) * double(p.localProgress));
        block.factor = float(1.0 / double(p.steps) * double(p.factor));
    }
    m_progressBlocks.push_back(block);
}

void DatabaseSyncManager::pushProgressBlock()
{
    // With this many steps a single progressStep hardly moves the block; setBlockProgress sets its
    // fraction directly.
    pushProgressBlock(1000000);
}

// Does not advance the parent block, which moves only by its own progressStep.
void DatabaseSyncManager::popProgressBlock()
{
    QMutexLocker lock(&m_progressLock);
    if (!m_progressBlocks.empty())
        m_progressBlocks.pop_back();
}

void DatabaseSyncManager::progressStep()
{
    QMutexLocker lock(&m_progressLock);
    if (m_progressBlocks.empty()) {
        qWarning("missing block to step");
        return;
    }
    DatabaseSyncManagerProgressBlock& b = m_progressBlocks.back();
    // Steps beyond the announced number are clamped, so the block stays at 1. A block with 0 steps
    // counts as complete after its first step.
    if (++b.stepsDone > b.steps) {
        qWarning("too much steps");
        b.stepsDone = b.steps;
    }
    b.localProgress = b.steps > 0 ? float(b.stepsDone) / float(b.steps) : 1.0f;
}

void DatabaseSyncManager::setBlockProgress(float progress)
{
    QMutexLocker lock(&m_progressLock);
    if (m_progressBlocks.empty()) {
        qWarning("missing block to step");
        return;
    }
    // Leaves stepsDone alone, so a later progressStep replaces this value by stepsDone / steps.
    m_progressBlocks.back().localProgress = progress;
}

float DatabaseSyncManager::calculateSyncProgress() const
{
    QMutexLocker lock(&m_progressLock);
    if (m_progressBlocks.empty())
        return 0;
    // The innermost block is enough, since its base and factor already contain those of its
    // parents.
    const DatabaseSyncManagerProgressBlock& b = m_progressBlocks.back();
    return b.baseProgress + b.factor * b.localProgress;
}

// The run ----------------------------------------------------------------------------------------

void DatabaseSyncManager::sync()
{
    Run run;
    Error error;
    bool ok = false;
    // An exception that leaves the function of a std::thread ends the process, so it is turned
    // into an ordinary failure here.
    try {
        ok = runMerge(run, &error) && buildClientCopy(run, &error) && commit(run, &error);
    } catch (const std::exception& exception) {
        error = errorWithDescription(QString::fromLocal8Bit(exception.what()));
        ok = false;
    } catch (...) {
        error = errorWithDescription(QStringLiteral("unknown failure"));
        ok = false;
    }
    if (!ok) {
        run.discardStaging();
        // A cancelled phase returns false without setting an error, as some failing helper might
        // too; the delegate should still get a text.
        if (error.isNull())
            error = errorWithDescription(QStringLiteral("No error information."));
        // The error is captured by value, because this function has returned by the time the main
        // thread runs the call.
        onMainThread([this, error] { failed(error); });
        return;
    }
    run.release();
    const QSet<QString> ids = run.resourceIDs;
    onMainThread([this, ids] { finished(ids); });
}

// Leaves a merged, saved and closed server copy at stagedServerPath and a client database ID in
// the run. An existing client is checked against the server and its changes are imported; for a
// missing one the server copy is only prepared for a new link.
bool DatabaseSyncManager::runMerge(Run& run, Error* error)
{
    run.serverPath = QFileInfo(m_serverDatabasePath).absoluteFilePath();
    run.clientPath = QFileInfo(m_clientDatabasePath).absoluteFilePath();
    // Comes before all other reading of the packages, so that the checks below see the state after
    // a recovery.
    for (const QString& path : {run.serverPath, run.clientPath}) {
        if (auto failure = recoverInterruptedRun(path))
            return setError(error, *failure), false;
    }
    if (!checkDeviceIDs(error))
        return false;
    // Both packages are measured before a record of them is read; one of them came from elsewhere.
    for (const QString& path : {run.serverPath, run.clientPath}) {
        const QString store = CoreDataPackageController::databaseURLForPackageURL(QUrl::fromLocalFile(path)).toLocalFile();
        if (const QString refused = SyncChangeChecks::refusedStore(store); !refused.isEmpty())
            return setError(error, errorWithDescription(refused)), false;
    }
    // Decided once for the whole run: buildClientCopy relies on the same value to choose whether a
    // new client must be registered.
    run.clientExists = QFileInfo::exists(run.clientPath);
    // Both staged paths and both intents use this one ID, which ties the two packages to the same
    // run.
    run.runID = newUniqueString();
    run.stagedServerPath = stagedPathFor(run.serverPath, run.runID);
    run.stagedClientPath = stagedPathFor(run.clientPath, run.runID);

    {
        // A controller fills in missing metadata: without a metadata file there is no server database.
        const QUrl serverURL = QUrl::fromLocalFile(run.serverPath);
        const bool hasMetadata = QFileInfo::exists(CoreDataPackageController::metadataURLForPackageURL(serverURL).toLocalFile());
        CoreDataPackageController original(serverURL);
        run.serverDatabaseID = hasMetadata ? original.metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey).toString()
                                           : QString();
        if (run.serverDatabaseID.isEmpty())
            return setError(error, errorWithDescription(QStringLiteral("Unable to get ID of server database."))), false;
        // The merge works on a copy; the server package stays as it is until the end.
        if (auto failure = original.copyToURL(QUrl::fromLocalFile(run.stagedServerPath), true))
            return setError(error, *failure), false;
    }
    // The same ID is passed on for the server's side and stored in the client's metadata at the
    // end. The next run compares the two to see whether the packages still belong together.
    run.syncID = newUniqueString();
    run.syncDate = QDateTime::currentDateTimeUtc();

    const auto openStagedServer = [&]() -> bool {
        run.server = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(run.stagedServerPath));
        run.server->setUpdateChangeDates(false);
        if (auto failure = run.server->open())
            return setError(error, *failure), false;
        return true;
    };

    if (run.clientExists) {
        // The client package is opened in place, but only the server copy gets a save() in this
        // branch.
        run.client = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(run.clientPath));
        if (auto failure = run.client->open())
            return setError(error, *failure), false;
        if (!openStagedServer() || cancelled())
            return false;
        const auto metadata = [](CoreDataPackageController* c, const QString& key) {
            return c->metadataValueForKey(key).toString();
        };
        // The IDs must form one chain. With global ID G and database ID S on the server, the
        // client needs G as well, a database ID of its own other than S, and S as its linked
        // server.
        const QString serverGlobal = metadata(run.server.get(), coreDataPackageController_MetadataSyncGlobalDatabaseIDKey);
        const QString clientGlobal = metadata(run.client.get(), coreDataPackageController_MetadataSyncGlobalDatabaseIDKey);
        const auto fail = [error](const char* text) {
            setError(error, errorWithDescription(QString::fromLatin1(text)));
            return false;
        };
        if (serverGlobal.isEmpty())
            return fail("Server database doesn't contain global Database ID.");
        if (clientGlobal.isEmpty())
            return fail("Client database doesn't contain global Database ID.");
        if (serverGlobal != clientGlobal)
            return fail("Global IDs are different.");
        run.clientDatabaseID = metadata(run.client.get(), coreDataPackageController_MetadataDatabaseIDKey);
        if (run.clientDatabaseID.isEmpty())
            return fail("Unable to get ID of client database.");
        if (cancelled())
            return false;
        if (run.clientDatabaseID == run.serverDatabaseID)
            return fail("Server and client databases have the same ID.");
        const QString linkedServer = metadata(run.client.get(), coreDataPackageController_MetadataSyncServerDatabaseIDKey);
        if (linkedServer.isEmpty())
            return fail("Client metadata doesn't contain any server information");
        if (linkedServer != run.serverDatabaseID)
            return fail("Client metadata contains server database ID other than database ID of server");
        // Values given to the constructor win; the package fills in only what was left empty. The
        // same holds for the client's ID and name below.
        if (m_serverDeviceID.isEmpty())
            m_serverDeviceID = metadata(run.client.get(), coreDataPackageController_MetadataSyncServerDeviceIDKey);
        if (m_serverDeviceName.isEmpty())
            m_serverDeviceName = metadata(run.client.get(), coreDataPackageController_MetadataSyncServerNameKey);
        if (cancelled())
            return false;
        // The record belongs to the context of the server copy, so it must not be used after
        // run.release().
        ManagedObject* record = run.server->managedObjectContext()->syncClientWithDatabase(run.clientDatabaseID);
        if (!record)
            return fail("Unable to get client object from server context.");
        if (m_clientDeviceID.isEmpty())
            m_clientDeviceID = record->value(QStringLiteral("deviceID")).toString();
        if (m_clientDeviceName.isEmpty())
            m_clientDeviceName = record->value(QStringLiteral("displayName")).toString();
        const QString lastSyncID = metadata(run.client.get(), coreDataPackageController_MetadataSyncServerLastSyncIDKey);
        if (lastSyncID.isEmpty())
            return fail("Client database has no last sync ID.");
        // If the last run stored B on both sides and the client is put back to an older state with
        // A, the IDs differ and the merge is refused.
        if (lastSyncID != record->value(QStringLiteral("lastSyncID")).toString())
            return fail("Databases out of sync.");
        // Checked again because empty IDs may have been filled from the packages since the first
        // check.
        if (!checkDeviceIDs(error))
            return false;
        const auto clients = importClientsFromClientPackage(run.client.get(), run.server.get(), record, error);
        if (!clients || cancelled())
            return false;
        // Kept for restoreOriginalClientClients: the new client package starts as a copy of the
        // server's, so this information has to be carried over. An empty set is a valid result,
        // unlike a missing one.
        run.clientClients = *clients;

        // The delegate is set only around the import, during which the controllers can ask for
        // resource files. It is taken off before the result is looked at, so a failed import
        // leaves it unset too.
        run.server->setDelegate(this);
        run.client->setDelegate(this);
        const bool imported = importChangesFromClient(run.client.get(), run.clientDatabaseID, run.server.get(),
                                                      run.syncID, run.syncDate, error);
        run.server->setDelegate(nullptr);
        run.client->setDelegate(nullptr);
        if (!imported || cancelled())
            return false;
        if (auto failure = run.server->save())
            return setError(error, *failure), false;
        reachStage("serverSaved");
        if (auto failure = run.server->close())
            return setError(error, *failure), false;
        if (auto failure = run.client->close())
            return setError(error, *failure), false;
        // buildClientCopy copies the package from disk, so the merge has to be saved and closed by
        // now.
        run.release();
    } else {
        const auto fail = [error](const char* text) {
            setError(error, errorWithDescription(QString::fromLatin1(text)));
            return false;
        };
        // Without a client package there is nowhere to look up missing values, so all four must
        // have been supplied.
        if (m_serverDeviceID.isEmpty())
            return fail("There is no server device ID");
        if (m_serverDeviceName.isEmpty())
            return fail("There is no server device name");
        if (m_clientDeviceID.isEmpty())
            return fail("There is no client device ID");
        if (m_clientDeviceName.isEmpty())
            return fail("There is no client device name");
        if (!checkDeviceIDs(error))
            return false;
        if (!openStagedServer())
            return false;
        // Saved before the package is copied, so the new client package starts from the state
        // after this call.
        run.server->managedObjectContext()->unlinkDeviceWithID(m_clientDeviceID);
        if (auto failure = run.server->save())
            return setError(error, *failure), false;
        if (auto failure = run.server->close())
            return setError(error, *failure), false;
        run.release();
        // The client database does not exist yet; buildClientCopy registers this ID with the
        // server and writes it into the copy.
        run.clientDatabaseID = CoreDataModelHelper::uniqueDatabaseIdentifier();
    }
    return true;
}

bool DatabaseSyncManager::checkDeviceIDs(Error* error) const
{
    // They are stored in both databases for good: a value of another shape is refused, not kept.
    for (const QString* id : {&m_serverDeviceID, &m_clientDeviceID}) {
        if (!SyncChangeChecks::isDeviceIDShape(*id))
            return setError(error, errorWithDescription(QStringLiteral(
                                       "A computer of this synchronisation names itself by a device identifier that is not one "
                                       "(%1 characters). Nothing was changed.").arg(id->size()))),
                   false;
    }
    return true;
}

// Turns the merged server copy into the client package: copy it, drop its change records, restore
// the client's own clients and replace the identifying metadata. Both staged packages are saved
// and closed at the end, since commit works with their paths only.
bool DatabaseSyncManager::buildClientCopy(Run& run, Error* error)
{
    if (cancelled())
        return false;
    // Ends the merge half of the progress. The seven steps of the block pushed next fill the other
    // half, from 0.5 to 1.
    progressStep();
    pushProgressBlock(7);
    {
        CoreDataPackageController merged(QUrl::fromLocalFile(run.stagedServerPath));
        if (auto failure = merged.copyToURL(QUrl::fromLocalFile(run.stagedClientPath), true))
            return setError(error, *failure), false;
    }
    reachStage("copy");
    run.client = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(run.stagedClientPath));
    if (auto failure = run.client->open())
        return setError(error, *failure), false;
    run.server = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(run.stagedServerPath));
    run.server->setUpdateChangeDates(false);
    if (auto failure = run.server->open())
        return setError(error, *failure), false;
    if (cancelled())
        return false;
    progressStep();

    CoreDataSyncedManagedObjectContext* serverContext = run.server->managedObjectContext();
    CoreDataSyncedManagedObjectContext* copyContext = run.client->managedObjectContext();
    // The copy is already taken, so this registers the client in the server package alone.
    if (!run.clientExists) {
        if (!serverContext->addSyncClientDatabaseID(run.clientDatabaseID, m_clientDeviceID, m_clientDeviceName,
                                                    run.syncDate, run.syncID))
            return setError(error, errorWithDescription(QStringLiteral("Unable to add sync client"))), false;
        // An existing global ID is kept, because clients linked earlier are compared with it; only
        // a server without one gets a new ID.
        if (run.server->metadataValueForKey(coreDataPackageController_MetadataSyncGlobalDatabaseIDKey).toString().isEmpty())
            run.server->setMetadataValue(newUniqueString(), coreDataPackageController_MetadataSyncGlobalDatabaseIDKey);
    }
    run.client->setMetadataValue(run.server->metadataValueForKey(coreDataPackageController_MetadataSyncGlobalDatabaseIDKey),
                                 coreDataPackageController_MetadataSyncGlobalDatabaseIDKey);
    progressStep();

    // The new client package starts with an empty change list, as the merged data already contains
    // these changes. Only the objects are needed for deleting, not their values. The server copy
    // keeps its records.
    FetchRequest changes(QStringLiteral("BaseChange"));
    changes.setIncludesPropertyValues(false);
    Error fetchError;
    const QList<ManagedObject*> records = copyContext->executeFetchRequest(changes, &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    for (ManagedObject* record : records)
        copyContext->deleteObject(record);
    progressStep();

    if (!restoreOriginalClientClients(run.clientClients, run.server.get(), run.client.get(), error) || cancelled())
        return false;
    progressStep();

    // The next run checks the server ID and the sync ID written here, and falls back on the
    // server's name and device ID if the caller gives none.
    run.client->setMetadataValue(run.serverDatabaseID, coreDataPackageController_MetadataSyncServerDatabaseIDKey);
    run.client->setMetadataValue(m_serverDeviceName, coreDataPackageController_MetadataSyncServerNameKey);
    run.client->setMetadataValue(m_serverDeviceID, coreDataPackageController_MetadataSyncServerDeviceIDKey);
    run.client->setMetadataValue(run.syncID, coreDataPackageController_MetadataSyncServerLastSyncIDKey);
    run.client->setMetadataValue(run.syncDate, coreDataPackageController_MetadataSyncServerLastSyncDateKey);
    if (cancelled())
        return false;
    progressStep();
    // Until here the copy carries the server's database ID. Left that way, the next run would
    // refuse it because both databases have the same ID.
    run.client->setMetadataValue(run.clientDatabaseID, coreDataPackageController_MetadataDatabaseIDKey);
    if (cancelled())
        return false;
    progressStep();

    // Done before the save, so that the updated metadata is part of what is written.
    serverContext->updateMetadataAboutLinkedClients();
    run.resourceIDs = resourceFilesIDsInContext(serverContext);
    if (auto failure = run.server->save())
        return setError(error, *failure), false;
    copyContext->updateMetadataAboutLinkedClients();
    if (auto failure = run.client->save())
        return setError(error, *failure), false;
    if (cancelled())
        return false;
    progressStep();
    popProgressBlock();
    // Both packages are closed before commit moves on to the staged paths.
    if (auto failure = run.server->close())
        return setError(error, *failure), false;
    if (auto failure = run.client->close())
        return setError(error, *failure), false;
    run.release();
    reachStage("staged");
    return !cancelled();
}

bool DatabaseSyncManager::commit(Run& run, Error* error)
{
    // The last point where a cancel takes effect. Later a stop could leave one package renewed and
    // the other old, with different sync IDs.
    if (cancelled())
        return false;
    // From the first intent on, the run is complete: the next look at either package finishes it.
    if (!writeIntent(run.serverPath, run.runID) || !writeIntent(run.clientPath, run.runID)) {
        // Either write may have failed, so both intents are removed and no package is rolled
        // forward.
        removeIntent(run.serverPath);
        removeIntent(run.clientPath);
        return setError(error, fileSystemError(QStringLiteral("The file \"%1\" could not be written."), run.serverPath)), false;
    }
    // Starts only when both intents exist. If the process ends between the two packages, the
    // second one still carries its mark for the next run.
    for (const QString& path : {run.serverPath, run.clientPath}) {
        if (auto failure = rollForward(path, run.runID))
            return setError(error, *failure), false;
    }
    return true;
}

void DatabaseSyncManager::finished(const QSet<QString>& resourceFileIDs)
{
    // Runs on the main thread. An empty m_thread means that the run was cancelled after this call
    // was posted, so nothing is reported.
    if (!m_thread)
        return;
    if (m_thread->joinable())
        m_thread->join();
    // Reset before the delegate is called, so that the delegate can start another run from inside
    // the callback.
    m_thread.reset();
    // The second of the two outer steps, which brings the progress to 1.
    progressStep();
    if (m_delegate)
        m_delegate->databaseSyncManagerFinishedSyncingWithResourceFileIDs(this, resourceFileIDs);
}

// Mirrors finished(), but leaves the progress where the run stopped.
void DatabaseSyncManager::failed(const Error& error)
{
    if (!m_thread)
        return;
    if (m_thread->joinable())
        m_thread->join();
    m_thread.reset();
    if (m_delegate)
        m_delegate->databaseSyncManagerFailedWithError(this, error);
}
