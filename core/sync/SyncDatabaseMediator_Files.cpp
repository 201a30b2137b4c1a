/*
 * Takes in the files a synchronisation brings, exchanges media files and puts the merged store and
 * metadata into the package. On the communication server, received package files feed the merge;
 * afterwards media files are exchanged one at a time, the own merged pair is checked and staged,
 * and syncFinished swaps it in. The client parks its final pair in a temporary folder, checks it,
 * installs it and confirms. m_incomingFileType and m_nameOrPathPartForIncomingFile say what the
 * next arriving file is, so they are set before it is asked for. Staging, marker, swap, opening
 * check and dropping of backups must keep that order.
 */
#include "sync/SyncDatabaseMediator.h"

#include "sync/SyncFileTrust_p.h"
#include "sync/SyncFraming.h"
#include "sync/SyncOrganizer.h"
#include "sync/SyncReceivedStore.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "model/CoreDataPackageController.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <functional>

namespace {

// Installing new store and metadata files into a package. The new files are first staged beside
// the old ones; a marker then records the intent, the old files become backups and the staged ones
// take their places. A package found with the marker (after a crash) is finished forward; one
// without it loses any staged files. So the package is always either as before or as after.
const QString kStagedSuffix = QStringLiteral(".sync_staged");
// Only the existence of this file counts; its content is not read back. Renaming it would leave
// installations interrupted under the old name without their sign to finish forward.
const QString kMarker = QStringLiteral("sync_install");

// Empty unless a test sets it, so each use tests it first: calling an empty std::function throws.
std::function<bool(const char*)> s_installHook;

// The two files that are swapped as a pair; a store beside metadata of another state is what the
// staging steps prevent.
struct PackageFiles
{
    QString store;
    QString metadata;
};

// Only works out paths and does not look at the disk, so it serves the user's own package and the
// temporary merge packages alike, whether or not the files exist yet.
PackageFiles filesOf(const QUrl& package)
{
    return {CoreDataPackageController::databaseURLForPackageURL(package).toLocalFile(),
            CoreDataPackageController::metadataURLForPackageURL(package).toLocalFile()};
}

QString markerPath(const QUrl& package)
{
    return QDir(package.toLocalFile()).filePath(kMarker);
}

// Copies to a ".part" file first and renames it at the end, so the target name never holds a
// half-written copy. On failure the reason is filled in for the user; if the copying itself
// failed, the old target is still untouched.
bool copyReplacing(const QString& from, const QString& to, QString* reason)
{
    // QFile::copy refuses to overwrite, so a leftover from an earlier attempt would make each
    // later one fail.
    QFile::remove(to + QStringLiteral(".part"));
    if (!QFile::copy(from, to + QStringLiteral(".part"))) {
        *reason = QStringLiteral("The file \"%1\" could not be copied.").arg(QFileInfo(to).fileName());
        return false;
    }
    {
        QFile part(to + QStringLiteral(".part"));
        if (part.open(QIODevice::ReadWrite))
            part.flush();
    }
    // QFile::rename does not replace an existing file either, so the old target has to go first.
    QFile::remove(to);
    if (!QFile::rename(to + QStringLiteral(".part"), to)) {
        QFile::remove(to + QStringLiteral(".part"));
        *reason = QStringLiteral("The file \"%1\" could not be written.").arg(QFileInfo(to).fileName());
        return false;
    }
    return true;
}

// The && stops at the first failure, which can leave the store staged without its metadata.
// Callers therefore call discardStaged when this returns false.
bool stageFiles(const QUrl& package, const QString& store, const QString& metadata, QString* reason)
{
    const PackageFiles own = filesOf(package);
    return copyReplacing(store, own.store + kStagedSuffix, reason)
        && copyReplacing(metadata, own.metadata + kStagedSuffix, reason);
}

void discardStaged(const QUrl& package)
{
    const PackageFiles own = filesOf(package);
    QFile::remove(own.store + kStagedSuffix);
    QFile::remove(own.metadata + kStagedSuffix);
}

// Both halves are required: a single staged file is no installable pair, and rollFileForward would
// take the absent half for one that was already moved in.
bool hasStaged(const QUrl& package)
{
    const PackageFiles own = filesOf(package);
    return QFileInfo::exists(own.store + kStagedSuffix) && QFileInfo::exists(own.metadata + kStagedSuffix);
}

// Moves one staged file in; the old file is kept as the backup until the whole pair is in place.
bool rollFileForward(const QString& file)
{
    // The steps can be repeated after a crash at any point between them. If the old file had
    // become the backup but the staged one was not yet moved, a second run finds no file, keeps
    // the backup and only does the last rename.
    const QString staged = file + kStagedSuffix;
    const QString backup = file + SyncDatabaseMediator::BackupSuffix;
    if (!QFileInfo::exists(staged))
        return true; // already moved in
    // An existing backup is not overwritten. When the rename to the backup fails, nothing has
    // changed yet and the old file is still in its place.
    if (QFileInfo::exists(file) && !QFileInfo::exists(backup) && !QFile::rename(file, backup))
        return false;
    QFile::remove(file);
    return QFile::rename(staged, file);
}

// Does nothing without a backup, so it can be called for both files even when only one of them was
// swapped. Failures are only logged, since the callers are already on their way to reporting an
// error.
void restoreFile(const QString& file)
{
    const QString backup = file + SyncDatabaseMediator::BackupSuffix;
    if (!QFileInfo::exists(backup))
        return;
    // The new file must be gone before the rename, which does not overwrite. If it cannot be
    // removed, the backup stays where it is.
    if (QFileInfo::exists(file) && !QFile::remove(file)) {
        qWarning().noquote() << "Error: Can't restore old original file:" << file;
        return;
    }
    if (!QFile::rename(backup, file))
        qWarning().noquote() << "Error: Can't restore old original file:" << file;
}

// The staged pair replaces the package's files; false (package as before) on failure. The old files
// stay as backups until the new ones were seen to open (dropBackups), or go back (restoreBackups).
bool commitStaged(const QUrl& package, QString* reason)
{
    const PackageFiles own = filesOf(package);
    // writeFile hands back an error when it fails, so a true value here means there is no marker.
    // Without the marker a crash during the swap could not be finished forward, so nothing is
    // moved and the staged files are dropped.
    if (AtomicFileWriter::writeFile(markerPath(package), "install\n")) {
        *reason = SyncFraming::localizedSyncText(QStringLiteral("_SYNC_ERROR_CREATING_DATABASE_BACKUP"));
        discardStaged(package);
        return false;
    }
    if (s_installHook)
        s_installHook("installMarked");
    // The order is store, hook, metadata, and the first failure ends the chain. Should the
    // metadata fail, the store has already been swapped, which is why both files are restored
    // below.
    if (!rollFileForward(own.store) || (s_installHook && !s_installHook("betweenFiles"))
        || !rollFileForward(own.metadata)) {
        restoreFile(own.store);
        restoreFile(own.metadata);
        discardStaged(package);
        // The marker goes after the staged files. Were it removed first, nothing would be lost,
        // but while staged files remain beside it a recovery would move them in again.
        QFile::remove(markerPath(package));
        *reason = SyncFraming::localizedSyncText(QStringLiteral("_SYNC_ERROR_SERVER_COULD_NOT_BE_UPDATED"));
        return false;
    }
    // From here on the new pair counts as installed: a later recovery finds no marker, sees the
    // files in place and drops the backups instead of putting them back.
    QFile::remove(markerPath(package));
    return true;
}

// Call only after the new files were seen to open, since the previous state cannot be restored
// afterwards. A backup that cannot be removed is logged and does not fail the synchronisation.
void dropBackups(const QUrl& package)
{
    const PackageFiles own = filesOf(package);
    for (const QString& file : {own.store, own.metadata}) {
        if (QFileInfo::exists(file + SyncDatabaseMediator::BackupSuffix)
            && !QFile::remove(file + SyncDatabaseMediator::BackupSuffix))
            qWarning().noquote() << "remove_error:" << file + SyncDatabaseMediator::BackupSuffix;
    }
}

void restoreBackups(const QUrl& package)
{
    const PackageFiles own = filesOf(package);
    restoreFile(own.store);
    restoreFile(own.metadata);
}

// The files were exchanged behind the back of any controller for this package, so the controller
// is told, and then given back through removePackageController to balance getOrCreate.
void noteExternalChange(const QUrl& package)
{
    if (CoreDataPackageController* controller = CoreDataPackageController::getOrCreatePackageControllerForURL(package)) {
        controller->noteExternalPackageChange();
        CoreDataPackageController::removePackageController(controller);
    }
}

} // namespace

// Appended as it stands, with no separator, so a file "x" is backed up as "xsync_backup". Recovery
// looks for exactly this name; after a change, backups made under the old suffix would no longer
// be found.
const QString SyncDatabaseMediator::BackupSuffix = QStringLiteral("sync_backup");

void SyncDatabaseMediator::setInstallHookForTesting(std::function<bool(const char*)> hook)
{
    s_installHook = std::move(hook);
}

// The marker decides the direction. With it, both files are rolled forward: after a crash between
// the two, the store has no staged file and counts as done, the metadata is moved in, then marker
// and backups go. Without it, staged files are dropped, and a backup is used only where its file
// is absent.
void SyncDatabaseMediator::recoverInterruptedInstall(const QUrl& packageURL)
{
    if (packageURL.isEmpty())
        return;
    // Only in a package folder of this user that nobody else can change, and only with files of this
    // user: nothing here follows a link or acts on what someone else put there.
    using SyncFileTrust::Kind;
    if (!SyncFileTrust::isOwnedAndClosed(packageURL.toLocalFile(), Kind::Folder))
        return;
    const PackageFiles own = filesOf(packageURL);
    // Each name the recovery might move or remove is looked at before the first change, so one
    // foreign file leaves the whole package untouched rather than half recovered.
    for (const QString& file : {markerPath(packageURL), own.store + kStagedSuffix, own.metadata + kStagedSuffix,
                                own.store + BackupSuffix, own.metadata + BackupSuffix}) {
        if (SyncFileTrust::exists(file) && !SyncFileTrust::isOwnedAndClosed(file, Kind::File)) {
            qWarning().noquote() << "Left alone, not made by a synchronisation of this package:" << file;
            return;
        }
    }
    if (QFileInfo::exists(markerPath(packageURL))) {
        // The other side has its new files: finish ours.
        if (rollFileForward(own.store) && rollFileForward(own.metadata)) {
            // Reached only when both files are in place. If either move failed, marker and backups
            // stay, and the next call tries again.
            QFile::remove(markerPath(packageURL));
            QFile::remove(own.store + BackupSuffix);
            QFile::remove(own.metadata + BackupSuffix);
        }
        return;
    }
    discardStaged(packageURL);
    for (const QString& file : {own.store, own.metadata}) {
        if (QFileInfo::exists(file + BackupSuffix)) {
            // A present file makes its backup superfluous; an absent one means the swap stopped
            // after the old file was renamed away, so the backup is the only copy.
            if (QFileInfo::exists(file))
                QFile::remove(file + BackupSuffix);
            else
                QFile::rename(file + BackupSuffix, file);
        }
    }
}

// All three entries must be there and the name must not be empty. False may also come after the
// type and the replace flag were already taken over, when nothing is left of the name after
// safeFileName, so a caller has to treat false as the end of this transfer.
bool SyncDatabaseMediator::setIncomingFileParametersFromDict(const QVariantMap& definition)
{
    if (!definition.contains(QStringLiteral("incomingFileType")) || !definition.contains(QStringLiteral("replaceExistingFile"))
        || definition.value(QStringLiteral("nameOrPathPartForIncomingFile")).toString().isEmpty())
        return false;
    m_incomingFileType = definition.value(QStringLiteral("incomingFileType")).toLongLong();
    m_replaceExistingFile = definition.value(QStringLiteral("replaceExistingFile")).toBool();
    // The peer names the package; where it lives is this side's own business.
    m_nameOrPathPartForIncomingFile = Paths::safeFileName(definition.value(QStringLiteral("nameOrPathPartForIncomingFile")).toString());
    return !m_nameOrPathPartForIncomingFile.isEmpty();
}

void SyncDatabaseMediator::prepareForIncomingResourceFileWithID(const QString& identifier)
{
    // Type 1010 marks a media file: handleIncomingFile passes it to receiveResourceFile, which
    // takes the name as a "<category>/<name>" identifier and not as a package name.
    m_incomingFileType = 1010;
    m_replaceExistingFile = true;
    m_nameOrPathPartForIncomingFile = identifier;
}

// Read from the package at each call, so files that arrived since the last call are included.
// Without a package the set is empty, which makes sendResourceWithID and deleteResourcesWithIDs
// refuse every identifier.
QSet<QString> SyncDatabaseMediator::ownFileIdentifiers() const
{
    if (m_databasePkgURL.isEmpty())
        return {};
    const QStringList ids = CoreDataPackageController::allFileIdentifiersForPackageAtURL(m_databasePkgURL);
    return QSet<QString>(ids.begin(), ids.end());
}

// The file is removed and the other side is told, so that it gets an answer to its transfer
// instead of silence.
void SyncDatabaseMediator::receivedUselessFile(const QString& path)
{
    if (!QFile::remove(path))
        qWarning().noquote() << "Could not remove" << path;
    sendSimpleMessage(QStringLiteral("sync_received_useless_file"));
}

// Dispatches on the type expected before the transfer and on this side's role: 1010 is a media
// file for either side, 1000 and then 1001 are the final store and metadata on the client, 1002 to
// 1005 are package files for the server's merge. Anything else is thrown away as useless,
// including a file that comes when the type is -1.
void SyncDatabaseMediator::handleIncomingFile(const QString& path)
{
    resetTimeoutTimer();
    if (!QFileInfo::exists(path))
        return;
    const qint64 type = m_incomingFileType;
    if (type == 1010 && !m_nameOrPathPartForIncomingFile.isEmpty()) {
        receiveResourceFile(path);
        return;
    }
    if (!m_weAreCommunicationServer && type == 1000 && !m_nameOrPathPartForIncomingFile.isEmpty()) {
        if (m_temporaryFolder.isEmpty())
            m_temporaryFolder = Paths::newTemporaryFolder(QStringLiteral("sync-received-"));
        // A fresh name in the private folder, where the store waits for its metadata. The package
        // is not touched until both have come.
        m_tempReceivedFinalDatabaseFilePath = QDir(m_temporaryFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (m_temporaryFolder.isEmpty() || !QFile::rename(path, m_tempReceivedFinalDatabaseFilePath)) {
            qWarning() << "move_error: the received database";
            cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
            return;
        }
        // Closes the slot, so a second file sent without new definitions is treated as useless.
        // The answer repeats the definitions so the other side can see what was received.
        m_incomingFileType = -1;
        sendSimpleMessage(QStringLiteral("sync_new_database_received"),
                          {{QStringLiteral("incomingFileType"), 1000},
                           {QStringLiteral("replaceExistingFile"), m_replaceExistingFile},
                           {QStringLiteral("nameOrPathPartForIncomingFile"), m_nameOrPathPartForIncomingFile}});
        return;
    }
    // The metadata is accepted only when the store is already parked; in the opposite order there
    // would be no pair to install.
    if (!m_weAreCommunicationServer && type == 1001 && !m_tempReceivedFinalDatabaseFilePath.isEmpty()
        && !m_nameOrPathPartForIncomingFile.isEmpty()) {
        installFinalFilesOnCommunicationClient(path);
        return;
    }
    // 1002 and 1004 are stores, 1003 and 1005 the metadata belonging to them. All go into the
    // temporary package at m_communicationClientPkgPath, the other computer's side of the merge.
    if (m_weAreCommunicationServer && (type == 1002 || type == 1004 || type == 1003 || type == 1005)) {
        const QUrl package = QUrl::fromLocalFile(m_communicationClientPkgPath);
        if (std::optional<Error> error = CoreDataPackageController::createOrUpdatePackageStructureAtURL(package, QUrl())) {
            qWarning().noquote() << "move_error:" << error->localizedDescription();
            cancelSync();
            displayErrorInGUI(error->localizedDescription());
            return;
        }
        const bool store = type == 1002 || type == 1004;
        const PackageFiles files = filesOf(package);
        const QString target = store ? files.store : files.metadata;
        QFile::remove(target);
        // When the rename fails, for instance between file systems, copying and removing the
        // source takes its place. Both must succeed, or the synchronisation is cancelled.
        if (!QFile::rename(path, target) && !(QFile::copy(path, target) && QFile::remove(path))) {
            qWarning() << "move_error: a received package file";
            cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
            return;
        }
        if (store) {
            // The metadata type is the store type plus one: 1002 becomes 1003 and 1004 becomes
            // 1005. It is set before the request goes out, so the answer finds its slot ready.
            m_incomingFileType = type + 1;
            m_replaceExistingFile = false;
            m_nameOrPathPartForIncomingFile = (type == 1002 ? QStringLiteral("incoming_client_metadata%1")
                                                            : QStringLiteral("incoming_server_metadata%1"))
                                                  .arg(QStringLiteral(".gnrpkg"));
            sendSimpleMessage(type == 1002 ? QStringLiteral("sync_send_client_metadata_file")
                                           : QStringLiteral("sync_send_server_metadata_file"));
        } else {
            m_incomingFileType = -1;
            // The metadata completes the package, so the merge may start only here and not after
            // the store.
            startSyncWithSyncManagerInThread();
        }
        return;
    }
    receivedUselessFile(path);
}

// Checks where the file may go, stores it, then continues whoever was waiting: the merge, the
// sending side, or this side's own list of files to fetch. On a failure the server cancels, while
// the client reports the error and leaves the decision to the server.
void SyncDatabaseMediator::receiveResourceFile(const QString& path)
{
    const QString identifier = m_nameOrPathPartForIncomingFile;
    // The slot is emptied before anything else happens, because the calls at the end may already
    // prepare it for the next file.
    m_incomingFileType = -1;
    m_nameOrPathPartForIncomingFile.clear();
    // Only "<category>/<name>" identifiers name a file, and only inside this package.
    const QUrl destination = CoreDataPackageController::isValidFileIdentifier(identifier)
        ? CoreDataPackageController::urlForFileIdentifier(identifier, m_databasePkgURL)
        : QUrl();
    bool stored = false;
    if (!destination.isEmpty() && Paths::isInside(destination.toLocalFile(), m_databasePkgURL.toLocalFile())) {
        QDir().mkpath(QFileInfo(destination.toLocalFile()).absolutePath());
        if (SyncFileTrust::exists(destination.toLocalFile())) {
            // A file of that name is already here: it is kept, never replaced by what arrived.
            QFile::remove(path);
            // Counts as success, since the package has a file under this identifier and the
            // exchange can go on.
            stored = true;
        } else {
            stored = QFile::rename(path, destination.toLocalFile())
                || (QFile::copy(path, destination.toLocalFile()) && QFile::remove(path));
        }
        if (!stored)
            qWarning().noquote() << "resource_move_error:" << identifier;
    }
    if (!stored) {
        QFile::remove(path);
        if (m_weAreCommunicationServer)
            cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
        else
            sendSimpleMessage(QStringLiteral("sync_error"));
        return;
    }
    // The flag is set only when the merge itself asked for a file. It is cleared before the merge
    // continues, because the merge may ask for another one at once and set it again.
    if (m_informSyncManagerAboutIncomingResource) {
        m_informSyncManagerAboutIncomingResource = false;
        if (m_syncManager)
            m_syncManager->continueWithResourcePath(destination.toLocalFile());
    } else if (!m_weAreCommunicationServer) {
        sendSimpleMessage(QStringLiteral("sync_received_resource_file"));
    } else {
        requestNextMissingRessourceOnLocalDatabase();
    }
}

// An identifier the package does not list and a listed file that is not on disk get the same
// answer, "not available", which lets the other side carry on. Only an empty identifier or the
// lack of a package is treated as an error of the conversation.
void SyncDatabaseMediator::sendResourceWithID(const QString& identifier)
{
    if (identifier.isEmpty() || m_databasePkgURL.isEmpty()) {
        qWarning() << "Sync Error for sending Resource: no resourceID or pkg_url";
        if (m_weAreCommunicationServer)
            cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
        else
            sendSimpleMessage(QStringLiteral("sync_error"));
        return;
    }
    // Only files the package itself lists leave this computer.
    const QUrl url = ownFileIdentifiers().contains(identifier)
        ? CoreDataPackageController::urlForFileIdentifier(identifier, m_databasePkgURL)
        : QUrl();
    const QFileInfo info(url.toLocalFile());
    if (url.isEmpty() || !info.isFile()) {
        sendSimpleMessage(QStringLiteral("sync_requested_resource_not_available"));
        return;
    }
    sendFile(info.absoluteFilePath());
}

// A media file that cannot be had does not end the synchronisation. The merge continues with an
// empty path, the server goes on to its next file, and the client answers as if the file had come,
// so that the server moves on.
void SyncDatabaseMediator::requestedResourceIsNotAvailable()
{
    qWarning().noquote() << "Error: requestedResource" << m_nameOrPathPartForIncomingFile << "is not on communication device.";
    // Type 0 matches no branch of handleIncomingFile, so a file that still arrives is discarded.
    m_incomingFileType = 0;
    m_nameOrPathPartForIncomingFile.clear();
    if (m_informSyncManagerAboutIncomingResource) {
        m_informSyncManagerAboutIncomingResource = false;
        if (m_syncManager)
            m_syncManager->continueWithResourcePath(QString());
        return;
    }
    if (m_weAreCommunicationServer)
        requestNextMissingRessourceOnLocalDatabase();
    else
        sendSimpleMessage(QStringLiteral("sync_received_resource_file"));
}

// Each request has to end in continueWithResourcePath, at once or when the answer comes, because
// the merge waits for it. An empty path means there is no such file. The own package is tried
// before the other computer is asked.
void SyncDatabaseMediator::databaseSyncManagerRequestsResourceFileWithID(DatabaseSyncManager* manager, const QString& fileID)
{
    // A call from a manager that is no longer the current one belongs to an earlier merge and must
    // not change this conversation's state.
    if (manager != m_syncManager.get())
        return;
    if (m_databasePkgURL.isEmpty() || fileID.isEmpty() || !CoreDataPackageController::isValidFileIdentifier(fileID)) {
        manager->continueWithResourcePath(QString());
        return;
    }
    const QUrl own = CoreDataPackageController::urlForFileIdentifier(fileID, m_databasePkgURL);
    if (!own.isEmpty() && QFileInfo(own.toLocalFile()).isFile()) {
        manager->continueWithResourcePath(own.toLocalFile());
        return;
    }
    // Flag and slot are set before the message is sent; without the flag, receiveResourceFile
    // would take the file for part of the later exchange and leave the merge waiting.
    m_informSyncManagerAboutIncomingResource = true;
    prepareForIncomingResourceFileWithID(fileID);
    m_resourcesToReceive = 1;
    m_resourceStatusCount = 0;
    sendSimpleMessage(QStringLiteral("sync_send_resource_with_resource_id"), {{QStringLiteral("resourceID"), fileID}});
}

// Only the media files the merged database uses matter from here on; the set decides what is
// fetched, sent and deleted on both sides.
void SyncDatabaseMediator::databaseSyncManagerFinishedSyncingWithResourceFileIDs(DatabaseSyncManager* manager,
                                                                                 const QSet<QString>& resourceFileIDs)
{
    if (manager != m_syncManager.get())
        return;
    deleteProgressTimer();
    setIncomingFileProgress(1.0f);
    m_usedResourceFileIDs = resourceFileIDs;
    m_haveUsedResourceFileIDs = true;
    calculateLocalResourcesAndAskForCommunicationClientResources();
}

void SyncDatabaseMediator::calculateLocalResourcesAndAskForCommunicationClientResources()
{
    // Taken after the merge, so media files fetched while it ran are counted as present and not
    // asked for again.
    m_availableResourceFileIDsOfLocalDatabase = ownFileIdentifiers();
    sendSimpleMessage(QStringLiteral("sync_ask_for_available_resources_set"));
}

void SyncDatabaseMediator::sendAvailableResourcesSetToCommunicationPartner()
{
    // From now on mayReceiveResource can say yes; before this the other side could not know what
    // is lacking here.
    m_sentAvailableResources = true;
    sendSimpleMessage(QStringLiteral("sync_answer_for_available_resources"),
                      {{QStringLiteral("availableResourcesSet"), QVariant::fromValue(ownFileIdentifiers())}});
}

// With used {a,b,c,d}, local {a,b,x} and remote {a,c,y}, c is fetched, b is sent, x is to be
// deleted here and y there. Nobody has d, so it appears in no list and the counters are 1 and 1.
// Deleting only happens after the merged files were installed.
void SyncDatabaseMediator::calculateResourceDiffsAndStartResSync()
{
    // An empty set is a valid answer, so separate flags tell "no media files" from "not known
    // yet". Going on without both would mark files in use for deletion.
    if (!m_haveUsedResourceFileIDs || !m_haveCommunicationClientResources) {
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_RESOURCES_SYNC_ERROR"));
        return;
    }
    const QSet<QString>& used = m_usedResourceFileIDs;
    const QSet<QString>& local = m_availableResourceFileIDsOfLocalDatabase;
    const QSet<QString>& remote = m_availableResourceFileIDsOfCommunicationClientDatabase;
    // A file neither side has is not announced: there is nothing to send.
    m_missingResourcesOnLocalDatabase = (used - local) & remote;
    m_resourcesForDeleteOnLocalDatabase = local - used;
    m_missingResourcesOnCommunicationClientDatabase = (used - remote) & local;
    m_resourcesForDeleteOnCommunicationClientDatabase = remote - used;
    m_resourcesToReceive = quint64(m_missingResourcesOnLocalDatabase.size());
    m_resourcesToSend = quint64(m_missingResourcesOnCommunicationClientDatabase.size());
    m_resourceStatusCount = 0;
    if (m_missingResourcesOnLocalDatabase.isEmpty() && m_missingResourcesOnCommunicationClientDatabase.isEmpty()) {
        prepareCommunicationClientForIncomingFinalDatabase();
        return;
    }
    requestNextMissingRessourceOnLocalDatabase();
}

// One step of a loop driven by messages: each stored or unavailable file leads back here. When the
// list is empty, the counter restarts for the other direction and the sending begins.
void SyncDatabaseMediator::requestNextMissingRessourceOnLocalDatabase()
{
    if (m_missingResourcesOnLocalDatabase.isEmpty()) {
        m_resourceStatusCount = 0;
        sendNextMissingResourceForCommunicationClientDatabase();
        return;
    }
    const QString identifier = *m_missingResourcesOnLocalDatabase.begin();
    // Removed before it is asked for, so a file the other side cannot deliver is not requested
    // again without end.
    m_missingResourcesOnLocalDatabase.remove(identifier);
    prepareForIncomingResourceFileWithID(identifier);
    ++m_resourceStatusCount;
    status(QStringLiteral("_SYNC_STATUS_RECEIVING_RESOURCE"),
           {QVariant::fromValue<qulonglong>(m_resourceStatusCount), QVariant::fromValue<qulonglong>(m_resourcesToReceive)});
    sendSimpleMessage(QStringLiteral("sync_send_resource_with_resource_id"), {{QStringLiteral("resourceID"), identifier}});
}

// Only announces the next file by its identifier, so the client can prepare its slot; the content
// is not sent from here. An empty list ends the media exchange and leads on to the final database.
void SyncDatabaseMediator::sendNextMissingResourceForCommunicationClientDatabase()
{
    if (!m_weAreCommunicationServer)
        return;
    if (m_missingResourcesOnCommunicationClientDatabase.isEmpty()) {
        prepareCommunicationClientForIncomingFinalDatabase();
        return;
    }
    const QString identifier = *m_missingResourcesOnCommunicationClientDatabase.begin();
    m_missingResourcesOnCommunicationClientDatabase.remove(identifier);
    ++m_resourceStatusCount;
    status(QStringLiteral("_SYNC_STATUS_SENDING_RESOURCE"),
           {QVariant::fromValue<qulonglong>(m_resourceStatusCount), QVariant::fromValue<qulonglong>(m_resourcesToSend)});
    sendSimpleMessage(QStringLiteral("sync_prepare_for_incoming_resource_with_resource_id"),
                      {{QStringLiteral("resourceID"), identifier}});
}

void SyncDatabaseMediator::prepareCommunicationClientForIncomingFinalDatabase()
{
    if (m_tempCommunicationServerPkgPath.isEmpty()) {
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_SERVER_COULD_NOT_BE_UPDATED"));
        return;
    }
    // Our own merged files are looked at before the other side gets its: what they would remove of
    // this computer's tree is asked here, whoever sent it.
    const QSet<QString> explained = m_syncManager ? m_syncManager->deletedGlobalIDs() : QSet<QString>();
    checkReplacementThen(filesOf(QUrl::fromLocalFile(m_tempCommunicationServerPkgPath)).store, explained,
                         [this] { stageOwnMergedFilesAndSendFinalDatabase(); });
}

// Runs once the check let the merged store pass. A full disk or a copying error shows up here,
// while neither computer has replaced anything.
void SyncDatabaseMediator::stageOwnMergedFilesAndSendFinalDatabase()
{
    // Our own merged files wait in the package before the other side gets its: once it confirms,
    // only renames are left.
    const PackageFiles merged = filesOf(QUrl::fromLocalFile(m_tempCommunicationServerPkgPath));
    QString reason;
    if (!stageFiles(m_databasePkgURL, merged.store, merged.metadata, &reason)) {
        discardStaged(m_databasePkgURL);
        cancelSync();
        displayErrorInGUI(reason.isEmpty() ? text(QStringLiteral("_SYNC_ERROR_SERVER_COULD_NOT_BE_UPDATED")) : reason);
        return;
    }
    if (m_databaseNameOnCommunicationClient.isEmpty())
        m_databaseNameOnCommunicationClient = QStringLiteral("unnamed%1").arg(QStringLiteral(".gnrpkg"));
    status(QStringLiteral("_SYNC_STATUS_SEND_DATABASE_BACK"), {partnerName()});
    // For an import replaceExistingFile is false, and the client then refuses to install over a
    // store or metadata file that already exists.
    sendSimpleMessage(QStringLiteral("sync_final_database_transfer_definitions"),
                      {{QStringLiteral("incomingFileType"), 1000},
                       {QStringLiteral("replaceExistingFile"), !m_isImportSync},
                       {QStringLiteral("nameOrPathPartForIncomingFile"), m_databaseNameOnCommunicationClient}});
}

// What the look at a replacement store found, made on a worker thread.
struct SyncDatabaseMediator::ReplacementCheck
{
    // An empty replacement means the new store could not be read, with the reason in
    // replacementError. An empty own has two meanings: with ownError set the store is unreadable,
    // with a null error there was nothing to compare. The worker fills everything in before
    // posting the result, so no lock is needed.
    std::optional<SyncReceivedStore::Contents> replacement;
    Error replacementError;
    std::optional<SyncReceivedStore::Contents> own;
    Error ownError;
};

// Returns at once; proceed runs later on the main thread or not at all. Callers must put what
// depends on the outcome into proceed, and the file at newStore has to stay in place until then.
void SyncDatabaseMediator::checkReplacementThen(const QString& newStore, const QSet<QString>& explained,
                                                std::function<void()> proceed)
{
    // Both stores are read through (a large tree takes seconds) away from the window and the
    // conversation, which goes on answering the other computer meanwhile.
    const QString ownStore = m_databasePkgURL.isEmpty() ? QString() : filesOf(m_databasePkgURL).store;
    // The new number makes the result of any earlier look stale. The worker gets copies of the
    // paths and sets and touches no member of the mediator.
    const quint64 check = ++m_replacementCheck;
    status(QStringLiteral("_SYNC_STATUS_CHECKING_DATABASE"));
    QPointer<SyncDatabaseMediator> self(this);
    QThreadPool::globalInstance()->start([self, check, newStore, ownStore, explained, proceed = std::move(proceed)]() mutable {
        auto found = std::make_shared<ReplacementCheck>();
        found->replacement = SyncReceivedStore::read(newStore, true, &found->replacementError);
        // A new database replaces nothing.
        if (found->replacement && !ownStore.isEmpty() && QFileInfo::exists(ownStore))
            found->own = SyncReceivedStore::read(ownStore, false, &found->ownError);
        // Posted to the application object because the mediator may be destroyed while the worker
        // reads. The QPointer and the number are then tested on the main thread, where the
        // mediator lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, check, found, explained, proceed = std::move(proceed)]() mutable {
                // The conversation ended or moved on meanwhile: what was found answers nobody.
                if (self && self->m_replacementCheck == check)
                    self->replacementChecked(found, explained, std::move(proceed));
            },
            Qt::QueuedConnection);
    });
}

// Decides in this order: an unreadable new store ends the synchronisation, no readable own store
// lets the new one in, a small loss lets it in, and a large loss is put to the user. Without a GUI
// nobody can answer, so a large loss then cancels.
void SyncDatabaseMediator::replacementChecked(const std::shared_ptr<ReplacementCheck>& found, const QSet<QString>& explained,
                                              std::function<void()> proceed)
{
    if (!found->replacement) {
        qWarning().noquote() << "Refused a database that does not open:" << found->replacementError.localizedDescription();
        // Put together before cancelSync, while the names of this conversation are certainly still
        // set.
        const QString reason = text(QStringLiteral("_SYNC_RECEIVED_DATABASE_DAMAGED"),
                                    {partnerName(), found->replacementError.localizedDescription(), m_databaseDisplayName});
        cancelSync();
        displayErrorInGUI(reason);
        return;
    }
    // Remembered for deleteResourcesWithIDs, which deletes nothing until this set is known and
    // spares each file in it.
    m_filesOfReplacement = found->replacement->ids.value(int(SyncReceivedStore::Kind::MediaFiles));
    m_knowFilesOfReplacement = true;
    if (!found->own) {
        // Nothing can be counted in a store that does not open itself (or is not there); the received one does.
        if (!found->ownError.isNull())
            qWarning().noquote() << "The own database could not be read before it is replaced:"
                                 << found->ownError.localizedDescription();
        proceed();
        return;
    }
    // Removals are explained by the caller's set together with the deletion records in the own
    // store, so entries the user deleted here on purpose do not raise the question.
    const SyncReceivedStore::Losses losses =
        SyncReceivedStore::lossesOf(*found->own, *found->replacement, explained + found->own->deletionRecordIDs);
    if (!SyncReceivedStore::isLarge(losses)) {
        proceed();
        return;
    }
    if (!m_syncGuiDelegate) {
        cancelSyncWithText(QStringLiteral("_SYNC_CONFLICT_DETECTED_WITHOUT_GUI"));
        return;
    }
    QVariantMap question = SyncReceivedStore::question(losses);
    QString myName = m_myInfoDict.value(QStringLiteral("deviceName")).toString();
    if (myName.isEmpty() && m_syncService)
        myName = m_syncService->getDeviceInfoDict().value(QStringLiteral("deviceName")).toString();
    // The names are added as a pair or not at all; a question naming just one computer would not
    // tell the user which side is which.
    if (!myName.isEmpty() && !m_communicationPartnerDeviceName.isEmpty()) {
        question.insert(QStringLiteral("server_device_name"), myName);
        question.insert(QStringLiteral("client_device_name"), m_communicationPartnerDeviceName);
    }
    // Stored before the question is shown, so an answer given during displayConflict already finds
    // it. It holds proceed, and with it the rest of the synchronisation, until the user decides.
    m_pendingLossAnswer = [this, proceed = std::move(proceed)](bool accepted) {
        if (accepted) {
            proceed();
            return;
        }
        const QString kept = text(QStringLiteral("_SYNC_RECEIVED_DATABASE_KEPT"), {m_databaseDisplayName});
        cancelSyncShowingOnly(kept);
    };
    m_syncGuiDelegate->displayConflict(question, this);
}

// Always false on the server, which asks for its files itself. On the client the last condition
// keeps a file that is already in the package from being announced as a new one.
bool SyncDatabaseMediator::mayReceiveResource(const QString& identifier) const
{
    if (m_weAreCommunicationServer || !m_sentAvailableResources || m_databasePkgURL.isEmpty()
        || !CoreDataPackageController::isValidFileIdentifier(identifier))
        return false;
    const QUrl destination = CoreDataPackageController::urlForFileIdentifier(identifier, m_databasePkgURL);
    return !destination.isEmpty() && !SyncFileTrust::exists(destination.toLocalFile());
}

// Reads the files again at their final place, because a good copy in the temporary folder does not
// prove that the installed one is good. The store must pass the reading check and the metadata
// must yield a database ID. Callers stop when this returns false: the synchronisation has then
// been cancelled.
bool SyncDatabaseMediator::keepInstalledFilesIfTheyOpen(const QUrl& package)
{
    if (s_installHook)
        s_installHook("installed");
    Error error;
    const PackageFiles own = filesOf(package);
    const bool opens = SyncReceivedStore::read(own.store, true, &error).has_value()
        && !CoreDataPackageController(package).metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey).toString().isEmpty();
    if (opens) {
        dropBackups(package);
        return true;
    }
    // The store was read without an error, so it was the metadata that failed; a null error would
    // leave the message to the user without a reason.
    if (error.isNull())
        error = DatabaseSyncManager::errorWithDescription(QStringLiteral("The information file of the database cannot be read."));
    qWarning().noquote() << "The installed database did not open; the previous one goes back:" << error.localizedDescription();
    restoreBackups(package);
    const QString reason = text(QStringLiteral("_SYNC_INSTALLED_DATABASE_DOES_NOT_OPEN"), {error.localizedDescription(), m_databaseDisplayName});
    cancelSync();
    displayErrorInGUI(reason);
    return false;
}

// The client gets the store of the temporary package that stands for its side of the merge, not a
// copy of the server's own file.
void SyncDatabaseMediator::sendSyncedDatabaseToCommunicationClient()
{
    if (!m_weAreCommunicationServer) {
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
        return;
    }
    sendFile(filesOf(QUrl::fromLocalFile(m_communicationClientPkgPath)).store);
}

// Takes charge of the received metadata file: it is either moved to the temporary folder or
// removed, whichever way this ends. The store was parked there before, so both halves survive
// until the check, which may wait for the user, calls finishInstallOnCommunicationClient.
void SyncDatabaseMediator::installFinalFilesOnCommunicationClient(const QString& receivedMetadataPath)
{
    const QUrl package = m_databasePkgURL;
    const PackageFiles own = filesOf(package);
    if (package.isEmpty()) {
        QFile::remove(receivedMetadataPath);
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
        return;
    }
    // Either file alone is enough to refuse, as an import must not mix its files with those of an
    // existing database.
    if (!m_replaceExistingFile && (QFileInfo::exists(own.store) || QFileInfo::exists(own.metadata))) {
        qWarning() << "cant overwrite error: database or metadata already exists";
        QFile::remove(receivedMetadataPath);
        cancelSyncWithText(QStringLiteral("_SYNC_OVERWRITE_DATABASE_OR_METADATA_ERROR"));
        return;
    }
    m_incomingFileType = -1;
    m_tempReceivedFinalMetadataFilePath = QDir(m_temporaryFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (m_temporaryFolder.isEmpty() || !QFile::rename(receivedMetadataPath, m_tempReceivedFinalMetadataFilePath)) {
        QFile::remove(receivedMetadataPath);
        m_tempReceivedFinalMetadataFilePath.clear();
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
        return;
    }
    // Nothing of the package changes before the received store was looked at (and, where it would
    // remove much, the user here agreed).
    checkReplacementThen(m_tempReceivedFinalDatabaseFilePath, {}, [this] { finishInstallOnCommunicationClient(); });
}

// The package folder is created or completed first, since the staged copies are written into it.
void SyncDatabaseMediator::finishInstallOnCommunicationClient()
{
    const QUrl package = m_databasePkgURL;
    if (std::optional<Error> error = CoreDataPackageController::createOrUpdatePackageStructureAtURL(package, QUrl())) {
        cancelSync();
        displayErrorInGUI(error->localizedDescription());
        return;
    }
    // Staged, then swapped in behind a marker: a failure leaves the old files, never neither.
    QString reason;
    const bool installed = stageFiles(package, m_tempReceivedFinalDatabaseFilePath, m_tempReceivedFinalMetadataFilePath, &reason)
        && commitStaged(package, &reason);
    // Both were copied into the package or are no longer wanted, so the temporary files go in
    // either case.
    QFile::remove(m_tempReceivedFinalMetadataFilePath);
    QFile::remove(m_tempReceivedFinalDatabaseFilePath);
    m_tempReceivedFinalMetadataFilePath.clear();
    m_tempReceivedFinalDatabaseFilePath.clear();
    if (!installed) {
        // Also clears a half-staged pair, when the store was copied and the metadata was not.
        discardStaged(package);
        cancelSync();
        displayErrorInGUI(reason);
        return;
    }
    if (!keepInstalledFilesIfTheyOpen(package))
        return;
    // Set only after the files were seen to open, and before the confirmation is sent, so the
    // other side's reply already finds it.
    m_installedFinalFiles = true;
    noteExternalChange(package);
    sendSimpleMessage(QStringLiteral("sync_new_databaseand_metadata_received_and_ready_for_use"));
    QVariantMap object{{QStringLiteral("isImportSync"), m_isImportSync}};
    if (m_isImportSync)
        object.insert(QStringLiteral("databaseURL"), package);
    // Its object is a dictionary, which travels as the user info here (objects are addresses).
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("SyncFinished_NewDatabaseAdded"), nullptr, object);
}

// An identifier has to pass each test, and one that fails is skipped without stopping the rest. If
// a list names a file the new database uses, the file stays, whoever made the list.
void SyncDatabaseMediator::deleteResourcesWithIDs(const QSet<QString>& identifiers)
{
    if (identifiers.isEmpty() || m_databasePkgURL.isEmpty())
        return;
    // Only files this package lists, named in the package's own shape, that the database now in place
    // does not name.
    const QSet<QString> own = ownFileIdentifiers();
    for (const QString& identifier : identifiers) {
        if (!own.contains(identifier) || !CoreDataPackageController::isValidFileIdentifier(identifier)
            || !m_knowFilesOfReplacement || m_filesOfReplacement.contains(identifier))
            continue;
        const QUrl url = CoreDataPackageController::urlForFileIdentifier(identifier, m_databasePkgURL);
        if (url.isEmpty() || !Paths::isInside(url.toLocalFile(), m_databasePkgURL.toLocalFile()))
            continue;
        if (!QFile::remove(url.toLocalFile()))
            qWarning().noquote() << "Error removing resource" << identifier;
    }
}

// The server's last step: swap in the staged pair, check that it opens, give the client its list
// of unused media files, clear up and report. Errors before the swap leave the own package's files
// as they were.
void SyncDatabaseMediator::syncFinished()
{
    deleteTimeoutTimer();
    if (m_tempCommunicationServerPkgPath.isEmpty() || m_databasePkgURL.isEmpty()) {
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_SERVER_COULD_NOT_BE_UPDATED"));
        return;
    }
    const QUrl package = m_databasePkgURL;
    if (std::optional<Error> error = CoreDataPackageController::createOrUpdatePackageStructureAtURL(package, QUrl())) {
        const QString reason = error->localizedDescription();
        discardStaged(package);
        cancelSync();
        displayErrorInGUI(reason.isEmpty() ? text(QStringLiteral("_SYNC_ERROR_VALIDATE_ORIGINAL_PKG_STRUCTURE")) : reason);
        return;
    }
    QString reason;
    // Without a complete staged pair commitStaged is not called and reason stays empty, so the
    // general text is shown.
    if (!hasStaged(package) || !commitStaged(package, &reason)) {
        cancelSync();
        displayErrorInGUI(reason.isEmpty() ? text(QStringLiteral("_SYNC_ERROR_SERVER_COULD_NOT_BE_UPDATED")) : reason);
        return;
    }
    if (!keepInstalledFilesIfTheyOpen(package))
        return;
    noteExternalChange(package);
    // Built before cleanupAfterSync, which ends the conversation whose names it uses.
    const QString success = text(QStringLiteral("_SYNC_SUCESSFULL"), {m_databaseDisplayName, partnerName()});
    QVariantMap content;
    content.insert(QStringLiteral("useless_resource_ids"), QVariant::fromValue(m_resourcesForDeleteOnCommunicationClientDatabase));
    // Must go out before stopSyncMode, as the service carries the message.
    sendSimpleMessage(QStringLiteral("sync_finished_succesfully_appendig_list_for_useless_resources"), content);
    // Media files go only after the new store has proved to open; had the old one been put back,
    // it would still need them.
    deleteResourcesWithIDs(m_resourcesForDeleteOnLocalDatabase);
    // Stopping the service or clearing up may release the last owner of this object while the
    // method still runs. lock() gives a null pointer when no shared_ptr owns the mediator, where
    // shared_from_this would throw.
    const std::shared_ptr<SyncDatabaseMediator> keep = weak_from_this().lock();
    if (m_syncService)
        m_syncService->stopSyncMode(true);
    cleanupAfterSync();
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer())
        organizer->loadAvailableDatabases();
    informGUIDelegateAboutPossibleDatabaseChanges();
    displaySuccessfulSyncInGUI(success);
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("SYNC_FINISHED_SUCESSFULL"), nullptr,
                                                         {{QStringLiteral("databaseURL"), package}});
}
