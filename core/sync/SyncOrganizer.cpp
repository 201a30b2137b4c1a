/*
 * Ties together the known databases list, the network service, the GUI controller and one
 * conversation (the mediator), and keeps a register of open databases next to the one URL being
 * synchronised. A sync reserves its URL through enableSyncModeForFileURL, then creates the
 * mediator and starts it; the mediator reports back through the mediator... methods, and its end
 * drops it and frees the URL. Opening and synchronising exclude each other because registering
 * checks the syncing URL and reserving checks the register, both under m_lock. A missing list,
 * service or GUI controller is tolerated: calls then do nothing or give an empty or refusing
 * result.
 */
#include "sync/SyncOrganizer.h"

#include "sync/SyncDatabaseMediator.h"
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncFraming.h"
#include "sync/SyncOrganizerDatabaseInfo.h"

#include "foundation/Format.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// Atomic because a worker thread may look the organizer up while the main thread creates or
// destroys it.
std::atomic<SyncOrganizer*> s_organizer{nullptr};

// Drops one trailing slash so that two spellings of a package folder compare equal: "/data/a/"
// becomes "/data/a". The root "/" stays as it is, since cutting it would leave an empty path.
QString pathWithoutTrailingSlash(const QString& path)
{
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}

// Gives the form in which a syncing URL is reserved: a file URL without trailing slash. A URL with
// another scheme, or none, contributes just its path.
QUrl rebuiltFileURL(const QUrl& url)
{
    return QUrl::fromLocalFile(pathWithoutTrailingSlash(url.isLocalFile() ? url.toLocalFile() : url.path()));
}

// Without an application object there is no event loop to queue to, so the caller counts as the
// main thread and the work runs directly.
bool isMainThread()
{
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

SyncOrganizer::SyncOrganizer()
{
    s_organizer.store(this);
}

SyncOrganizer::SyncOrganizer(std::shared_ptr<SyncDatabasesOrganizerProtocol> databasesOrganizer,
                             std::shared_ptr<SyncServiceProtocol> syncService,
                             std::shared_ptr<SyncGUIControllerProtocol> guiController)
    : m_databasesOrganizer(std::move(databasesOrganizer))
    , m_syncService(std::move(syncService))
    , m_syncGuiController(std::move(guiController))
{
    // The client side runs from construction on; the server side waits until
    // setServiceServerDelegate passes a window.
    if (m_syncService)
        m_syncService->startClient();
    s_organizer.store(this);
}

SyncOrganizer::~SyncOrganizer()
{
    // The conversation is cancelled while the service and the GUI controller still exist, because
    // it holds this organizer as its delegate and may report the cancel through it.
    if (m_mediator)
        m_mediator->cancelSync();
    m_mediator.reset();
    if (m_syncService) {
        // The window is taken off the service before the service stops, so that stopping has no
        // window left to report to.
        m_syncService->setServerDelegate(nullptr);
        m_syncService->stopClient();
        m_syncService->stopServer();
    }
    // A later organizer may have replaced this one, so the pointer is cleared when it still names
    // this object and left alone otherwise. The exchange needs a local variable because it writes
    // the value it found into it on failure.
    SyncOrganizer* self = this;
    s_organizer.compare_exchange_strong(self, nullptr);
}

SyncOrganizer* SyncOrganizer::getSyncOrganizer()
{
    return s_organizer.load();
}

// The delegate is remembered even without a service. With one, a window starts the server if it is
// not running yet, and nullptr stops it; the service learns of the delegate after that switch.
void SyncOrganizer::setServiceServerDelegate(SyncServiceServerDelegate* delegate)
{
    m_serviceServerDelegate = delegate;
    if (!m_syncService)
        return;
    if (delegate && !m_syncService->isServerRunning())
        m_syncService->startServer();
    else if (!delegate && m_syncService->isServerRunning())
        m_syncService->stopServer();
    m_syncService->setServerDelegate(delegate);
}

// Does nothing until a window is set, since that window is what receives the server's results.
void SyncOrganizer::startServer()
{
    if (m_serviceServerDelegate && m_syncService) {
        m_syncService->startServer();
        m_syncService->setServerDelegate(m_serviceServerDelegate);
    }
}

void SyncOrganizer::stopServer()
{
    if (m_syncService)
        m_syncService->stopServer();
}

void SyncOrganizer::startClient()
{
    if (m_syncService)
        m_syncService->startClient();
}

// The running conversation is cancelled first, while the client it may depend on is still up.
void SyncOrganizer::stopClient()
{
    if (m_mediator)
        m_mediator->cancelSync();
    if (m_syncService)
        m_syncService->stopClient();
}

bool SyncOrganizer::isClientRunning() const
{
    return m_syncService && m_syncService->isClientRunning();
}

// A held mediator counts as a running sync by itself, whatever the service reports.
bool SyncOrganizer::isSyncInProgress() const
{
    if (m_mediator)
        return true;
    return m_syncService && m_syncService->inSyncModus();
}

QList<SyncOrganizerDatabaseInfoPtr> SyncOrganizer::databases() const
{
    return m_databasesOrganizer ? m_databasesOrganizer->databases() : QList<SyncOrganizerDatabaseInfoPtr>();
}

void SyncOrganizer::loadAvailableDatabases()
{
    if (!m_databasesOrganizer)
        return;
    // A package closed on the merge worker must not rebuild the list there: the list belongs to the
    // main thread.
    if (!isMainThread()) {
        // The lambda looks the organizer up again instead of capturing this: the organizer may be
        // gone by the time the event runs, and then nothing happens. On the main thread the call
        // takes the direct path below.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
            if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer())
                organizer->loadAvailableDatabases();
        }, Qt::QueuedConnection);
        return;
    }
    m_databasesOrganizer->loadAvailableDatabases();
}

QUrl SyncOrganizer::getStandardDatabasesURL() const
{
    return m_databasesOrganizer ? m_databasesOrganizer->getStandardDatabasesURL() : QUrl();
}

SyncOrganizerDatabaseInfoPtr SyncOrganizer::dbInfoAtURL(const QUrl& url) const
{
    return m_databasesOrganizer ? m_databasesOrganizer->dbInfoAtURL(url) : nullptr;
}

SyncOrganizerDatabaseInfoPtr SyncOrganizer::dbInfoForDeviceDatabaseID(const QString& identifier) const
{
    return m_databasesOrganizer ? m_databasesOrganizer->dbInfoForDeviceDatabaseID(identifier) : nullptr;
}

SyncOrganizerDatabaseInfoPtr SyncOrganizer::dbInfoForServerDatabaseID(const QString& identifier) const
{
    return m_databasesOrganizer ? m_databasesOrganizer->dbInfoForServerDatabaseID(identifier) : nullptr;
}

QList<SyncOrganizerDatabaseInfoPtr> SyncOrganizer::dbInfoForGlobalDatabaseID(const QString& globalID) const
{
    return m_databasesOrganizer ? m_databasesOrganizer->dbInfoForGlobalDatabaseID(globalID)
                                : QList<SyncOrganizerDatabaseInfoPtr>();
}

QString SyncOrganizer::deviceDependentDatabaseIDAtURL(const QUrl& url) const
{
    return m_databasesOrganizer ? m_databasesOrganizer->deviceDependentDatabaseIDAtURL(url) : QString();
}

QString SyncOrganizer::globalDatabaseIDAtURL(const QUrl& url) const
{
    return m_databasesOrganizer ? m_databasesOrganizer->globalDatabaseIDAtURL(url) : QString();
}

// Needs a running server, a valid address and no conversation held. The database is reserved
// before the mediator is created, and the reservation is given back when the start fails. True
// means the conversation has started, not that it is finished; its outcome arrives through
// mediatorSyncFinished or mediatorSyncCanceled.
bool SyncOrganizer::startSyncForDatabase(const QUrl& url, const QVariant& address)
{
    if (m_mediator || url.isEmpty() || !address.isValid() || !m_syncService || !m_syncService->isServerRunning())
        return false;
    if (!enableSyncModeForFileURL(url)) {
        if (m_syncGuiController) {
            // The message names the package without its last suffix: "/data/My.Books.pkg" gives
            // "My.Books".
            const QString name = QFileInfo(url.toLocalFile()).completeBaseName();
            m_syncGuiController->mediatorDisplayErrorForUser(Format::stringWithFormat(
                SyncFraming::localizedSyncText(QStringLiteral("_SYNC_ERROR_CANT_SYNC_REASON_DATABASE_IS_OPEN")), QVariantList{name}));
        }
        return false;
    }
    auto mediator = std::make_shared<SyncDatabaseMediator>();
    mediator->setSync_gui_delegate(this);
    // Stored before the start, so that callbacks arriving during the start find the conversation
    // in place. The local pointer keeps it alive should such a callback drop it.
    m_mediator = mediator;
    if (mediator->startSyncForDatabase(url, address, m_syncService.get()))
        return true;
    // A callback during the failed start may have dropped the mediator already, so it is dropped
    // here just when it is still the held one.
    if (m_mediator == mediator)
        dropMediator();
    disableSyncModeForActualFileURL();
    return false;
}

// Takes over a conversation created elsewhere, and refuses it while another is held. Unlike
// startSyncForDatabase it reserves no database URL.
bool SyncOrganizer::announceMediatorAsCommunicationClient(const std::shared_ptr<SyncDatabaseMediator>& mediator)
{
    if (m_mediator || !mediator)
        return false;
    m_mediator = mediator;
    mediator->setSync_gui_delegate(this);
    return true;
}

void SyncOrganizer::dropMediator()
{
    // The conversation may be the caller: it goes away once the current event is over.
    std::shared_ptr<SyncDatabaseMediator> keep = std::move(m_mediator);
    m_mediator.reset();
    // The lambda owns the last reference this class held, so the mediator outlives the call stack
    // it may have called from. Without an application no event would come, and the reference ends
    // with this method.
    if (keep && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [keep] {});
}

// Looks at the register alone, not at the URL being synchronised; enableSyncModeForFileURL checks
// that one itself. Both sides lose a trailing slash, so "/data/a/" is refused while "/data/a" is
// registered.
bool SyncOrganizer::canEnableSyncModeForFileURL(const QUrl& url) const
{
    if (url.isEmpty())
        return false;
    const QString path = pathWithoutTrailingSlash(rebuiltFileURL(url).toLocalFile());
    QMutexLocker lock(&m_lock);
    for (const QUrl& inUse : m_databasesInUse) {
        if (pathWithoutTrailingSlash(inUse.toLocalFile()) == path)
            return false;
    }
    return true;
}

// Reserves the URL for one sync at a time: any URL already reserved makes it fail, even the same
// one. An open database gets one chance to be closed through the GUI controller. The reservation
// lasts until disableSyncModeForActualFileURL.
bool SyncOrganizer::enableSyncModeForFileURL(const QUrl& url)
{
    if (url.isEmpty() || !currentlySyncingDatabaseURL().isEmpty())
        return false;
    const QUrl fileURL = rebuiltFileURL(url);
    if (!canEnableSyncModeForFileURL(fileURL)) {
        if (!m_syncGuiController || !m_syncGuiController->respondsToTryToCloseDatabaseAtURL())
            return false;
        // Called without m_lock held: the mutex is not recursive, and closing a database has to
        // take it to leave the register. The second check is what counts, as the database may have
        // stayed open.
        m_syncGuiController->tryToCloseDatabaseAtURL(fileURL);
        if (!canEnableSyncModeForFileURL(fileURL))
            return false;
    }
    QMutexLocker lock(&m_lock);
    m_syncingDatabaseURL = fileURL;
    return true;
}

// Frees whatever URL is reserved, without comparing it to a particular one, and is harmless when
// none is.
void SyncOrganizer::disableSyncModeForActualFileURL()
{
    QMutexLocker lock(&m_lock);
    m_syncingDatabaseURL = QUrl();
}

// Both checks and the append happen under one lock, so two threads cannot register the same
// package together, and no sync can reserve it between check and append. Entries are stored
// without trailing slash, which lets the loop compare whole URLs.
bool SyncOrganizer::registerDatabaseURLAsInUse(const QUrl& url)
{
    if (url.isEmpty() || url.path().isEmpty())
        return false;
    const QUrl fileURL = QUrl::fromLocalFile(pathWithoutTrailingSlash(url.path()));
    QMutexLocker lock(&m_lock);
    if (!m_syncingDatabaseURL.isEmpty()
        && pathWithoutTrailingSlash(m_syncingDatabaseURL.path()) == fileURL.path())
        return false;
    for (const QUrl& inUse : std::as_const(m_databasesInUse)) {
        if (inUse == fileURL)
            return false;
    }
    m_databasesInUse.append(fileURL);
    return true;
}

// Compares paths alone, so it accepts the same spellings as registering does. An open database
// must be taken out this way, or it stays blocked for syncing and for opening again.
bool SyncOrganizer::unregisterDatabaseURLAsInUse(const QUrl& url)
{
    if (url.isEmpty())
        return false;
    const QString path = pathWithoutTrailingSlash(url.path());
    QMutexLocker lock(&m_lock);
    for (qsizetype i = 0; i < m_databasesInUse.size(); ++i) {
        if (pathWithoutTrailingSlash(m_databasesInUse.at(i).path()) == path) {
            m_databasesInUse.removeAt(i);
            return true;
        }
    }
    return false;
}

void SyncOrganizer::addMetadataInfosFor(const QUrl& url, SyncOrganizerDatabaseInfo& info)
{
    SyncDatabasesOrganizerMac::addMetadataInfos(url, info);
}

namespace {

// What an unlink changes in the package's metadata.
const QStringList kLinkMetadataKeys{coreDataPackageController_MetadataSyncServerDatabaseIDKey,
                                    coreDataPackageController_MetadataSyncServerNameKey,
                                    coreDataPackageController_MetadataSyncServerDeviceIDKey,
                                    coreDataPackageController_MetadataSyncServerLastSyncDateKey,
                                    coreDataPackageController_MetadataSyncServerLastSyncIDKey,
                                    coreDataPackageController_MetadataSyncClientsKey};

} // namespace

// Works on the package's controller, opening it when needed, and counts as successful once the
// save has gone through. After a failed save both records and metadata go back to their earlier
// state. The databases list and the GUI are refreshed in either case, once a controller was found.
bool SyncOrganizer::unlinkDevice(const QString& deviceID, const QUrl& fromDatabase)
{
    if (deviceID.isEmpty() || fromDatabase.isEmpty())
        return false;
    CoreDataPackageController* controller = CoreDataPackageController::getOrCreatePackageControllerForURL(fromDatabase);
    if (!controller)
        return false;
    // Remembers that this call opened the package, so that the end closes it then and leaves a
    // package the user has open untouched.
    bool opened = false;
    bool unlinked = false;
    if (!controller->isCurrentlyOpen()) {
        if (const std::optional<Error> error = controller->open()) {
            qWarning().noquote() << error->localizedDescription();
            if (m_syncGuiController)
                m_syncGuiController->mediatorDisplayErrorForUser(error->localizedDescription());
        } else {
            opened = true;
        }
    }
    if (CoreDataSyncedManagedObjectContext* context = controller->isCurrentlyOpen() ? controller->managedObjectContext() : nullptr) {
        // A failed save must not leave the unlink behind in a package the user has open, where a later
        // save would write it: the unlink's record changes are kept on an undo manager of their own
        // (the user's undo history stays as it was) and taken back with the metadata it changed.
        QVariantMap metadataBefore;
        // Read before the unlink, because the undo manager covers record changes and not these
        // metadata values.
        for (const QString& key : kLinkMetadataKeys)
            metadataBefore.insert(key, controller->metadataValueForKey(key));
        UndoManager* userUndo = context->undoManager();
        UndoManager unlinkUndo;
        // Without grouping by event, the explicit begin and end below form one single group, which
        // one undo() takes back completely.
        unlinkUndo.setGroupsByEvent(false);
        // Changes the user has made so far are processed while the user's undo manager is still
        // set, so they do not end up in the unlink's group.
        context->processPendingChanges();
        context->setUndoManager(&unlinkUndo);
        unlinkUndo.beginUndoGrouping();
        unlinked = context->unlinkDeviceWithID(deviceID);
        // The unlink's own changes must reach the temporary undo manager before its group closes
        // and before the user's manager returns.
        context->processPendingChanges();
        unlinkUndo.endUndoGrouping();
        context->setUndoManager(userUndo);
        if (unlinked) {
            if (const std::optional<Error> error = controller->save()) {
                qWarning().noquote() << error->localizedDescription();
                if (m_syncGuiController)
                    m_syncGuiController->mediatorDisplayErrorForUser(error->localizedDescription());
                // The temporary manager is set again for the undo, so that what the undo itself
                // registers does not land in the user's history. It is swapped out again before it
                // goes out of scope.
                context->setUndoManager(&unlinkUndo);
                unlinkUndo.undo();
                context->processPendingChanges();
                context->setUndoManager(userUndo);
                for (auto it = metadataBefore.cbegin(); it != metadataBefore.cend(); ++it)
                    controller->setMetadataValue(it.value(), it.key());
                // The change log keeps its own list of linked clients: it reads them again.
                if (context->isSyncLoggingEnabled()) {
                    context->disableSyncLogging();
                    if (const std::optional<Error> failure = context->enableSyncLogging())
                        qWarning().noquote() << failure->localizedDescription();
                }
                unlinked = false;
            }
        }
    }
    if (opened)
        controller->close();
    // Reached on success and failure alike, as the counterpart of fetching the controller above.
    CoreDataPackageController::removePackageController(controller);
    loadAvailableDatabases();
    if (m_syncGuiController)
        m_syncGuiController->mediatorUpdateDatabases();
    return unlinked;
}

// Stores the URL as given, without the register check or the normalising of
// enableSyncModeForFileURL.
void SyncOrganizer::setCurrentlySyncingDatabaseURL(const QUrl& url)
{
    QMutexLocker lock(&m_lock);
    m_syncingDatabaseURL = url;
}

QUrl SyncOrganizer::currentlySyncingDatabaseURL() const
{
    QMutexLocker lock(&m_lock);
    return m_syncingDatabaseURL;
}

// Returns a copy taken under the lock, so callers can walk it while other threads register or
// unregister.
QList<QUrl> SyncOrganizer::databaseURLsInUse() const
{
    QMutexLocker lock(&m_lock);
    return m_databasesInUse;
}

void SyncOrganizer::mediatorSyncStart()
{
    if (m_syncGuiController)
        m_syncGuiController->mediatorSyncStart();
}

// The mediator and the reserved URL are released before the GUI hears of it, so the GUI can open
// the database or start another sync from within the callback. mediatorSyncFinished keeps the same
// order.
void SyncOrganizer::mediatorSyncCanceled()
{
    dropMediator();
    disableSyncModeForActualFileURL();
    if (m_syncGuiController)
        m_syncGuiController->mediatorSyncCanceled();
}

void SyncOrganizer::mediatorSyncFinished()
{
    dropMediator();
    disableSyncModeForActualFileURL();
    if (m_syncGuiController)
        m_syncGuiController->mediatorSyncFinished();
}

// On the main thread the list is rebuilt before the GUI is told, so it reads the new entries.
void SyncOrganizer::mediatorUpdateDatabases()
{
    loadAvailableDatabases();
    if (m_syncGuiController)
        m_syncGuiController->mediatorUpdateDatabases();
}

void SyncOrganizer::mediatorDisplayErrorForUser(const QString& text)
{
    if (m_syncGuiController)
        m_syncGuiController->mediatorDisplayErrorForUser(text);
}

void SyncOrganizer::mediatorDisplaySuccessfulSyncForUser(const QString& text)
{
    if (m_syncGuiController)
        m_syncGuiController->mediatorDisplaySuccessfulSyncForUser(text);
}

void SyncOrganizer::mediatorDisplaySyncStatus(const QString& text)
{
    if (m_syncGuiController)
        m_syncGuiController->mediatorDisplaySyncStatus(text);
}

void SyncOrganizer::mediatorDisplayProgress(double fraction)
{
    if (m_syncGuiController)
        m_syncGuiController->mediatorDisplayProgress(fraction);
}

// Without a GUI controller the question is answered with false at once, so the asker gets a
// refusal instead of waiting for an answer.
void SyncOrganizer::askUserForAcceptOrDenie(const QString& question, AnswerCallback result, const QVariantMap& userDict)
{
    if (m_syncGuiController) {
        m_syncGuiController->askUserForAcceptOrDenie(question, std::move(result), userDict);
        return;
    }
    if (result)
        result(QVariant(false));
}

void SyncOrganizer::displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* resultTarget)
{
    // The organizer passes itself to the GUI as the target and remembers the real one. The answer
    // then comes through conflictSolve, which can ignore it once the conflict has been withdrawn.
    // A new conflict replaces the earlier target.
    m_conflictSolvedTarget = resultTarget;
    if (m_syncGuiController)
        m_syncGuiController->displayConflict(conflict, this);
}

void SyncOrganizer::stopDisplayingConflictWithoutSolve()
{
    if (m_syncGuiController)
        m_syncGuiController->stopDisplayingConflictWithoutSolve();
    // Forgetting the target makes an answer that still arrives from the closed page go nowhere.
    m_conflictSolvedTarget = nullptr;
}

bool SyncOrganizer::allowPairing()
{
    return m_syncService && m_syncService->allowPairing(PairingSeconds);
}

void SyncOrganizer::pairingAllowed(int seconds, std::function<void()> stop)
{
    if (m_syncGuiController)
        m_syncGuiController->pairingAllowed(seconds, std::move(stop));
}

// With nobody to compare the code, the pairing counts as not confirmed.
void SyncOrganizer::askUserToConfirmPairing(const QString& code, const QString& peerName, bool answering,
                                            std::function<void(bool confirmed)> result)
{
    if (m_syncGuiController)
        m_syncGuiController->askUserToConfirmPairing(code, peerName, answering, std::move(result));
    else if (result)
        result(false);
}

void SyncOrganizer::showPairingRequests(const QList<QVariantMap>& requests, int asked, std::function<void(int id)> choose)
{
    if (m_syncGuiController)
        m_syncGuiController->showPairingRequests(requests, asked, std::move(choose));
}

void SyncOrganizer::pairingEnded()
{
    if (m_syncGuiController)
        m_syncGuiController->pairingEnded();
}

void SyncOrganizer::showPairingWarning(const QString& text, std::function<void()> removeOldPairing)
{
    if (m_syncGuiController)
        m_syncGuiController->showPairingWarning(text, std::move(removeOldPairing));
}

void SyncOrganizer::conflictSolve(const QString& result)
{
    SyncConflictSolvedProtocol* target = m_conflictSolvedTarget;
    // Cleared before the call: the conversation may show its next conflict from within
    // conflictSolve, and clearing afterwards would wipe that new target. It also means a second
    // answer to the same conflict has no effect.
    m_conflictSolvedTarget = nullptr;
    if (target)
        target->conflictSolve(result);
}

// Entries that are null, have no URL or have no readable date are skipped, and equal dates keep
// the earlier entry. With dates none, 10:00, 12:00 and 12:00 the third entry wins. An empty list
// gives nullptr.
SyncOrganizerDatabaseInfoPtr SyncOrganizer::newestOf(const QList<SyncOrganizerDatabaseInfoPtr>& infos)
{
    SyncOrganizerDatabaseInfoPtr candidate = infos.isEmpty() ? nullptr : infos.first();
    QDateTime newest;
    for (const SyncOrganizerDatabaseInfoPtr& info : infos) {
        if (!info || info->databaseURL.isEmpty())
            continue;
        const QDateTime modified = QFileInfo(info->databaseURL.toLocalFile()).lastModified();
        if (!modified.isValid())
            continue;
        if (!newest.isValid() || modified > newest) {
            newest = modified;
            candidate = info;
        }
    }
    return candidate;
}
