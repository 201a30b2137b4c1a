#include "model/CoreDataPackageController.h"

#include "model/PackageOpenNotices.h"

#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "model/CoreDataModelHelper.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/PackageFiles_p.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"
#include "sync/SyncOrganizer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUuid>

#include <algorithm>
#include <utility>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString coreDataPackageController_MetadataDatabaseVersion = QStringLiteral("databaseVersion");
const QString coreDataPackageController_MetadataDatabaseIDKey = QStringLiteral("databaseID");
const QString coreDataPackageController_MetadataSyncGlobalDatabaseIDKey = QStringLiteral("syncGlobalDatabaseID");
const QString coreDataPackageController_MetadataDateFormatKey = QStringLiteral("databaseDateFormats");
const QString coreDataPackageController_MetadataNameFormatKey = QStringLiteral("databaseNameFormat");
const QString coreDataPackageController_MetadataNameFormatForSortingKey = QStringLiteral("databaseNameFormatForSorting");
const QString coreDataPackageController_MetadataNameFormatForSortingIncludesNamePrefixKey =
    QStringLiteral("databaseNameFormatForSortingIncludesNamePrefix");
const QString coreDataPackageController_MetadataSyncServerDatabaseIDKey = QStringLiteral("syncServerDatabaseID");
const QString coreDataPackageController_MetadataSyncServerDeviceIDKey = QStringLiteral("syncServerDeviceID");
const QString coreDataPackageController_MetadataSyncServerNameKey = QStringLiteral("syncServerName");
const QString coreDataPackageController_MetadataSyncServerLastSyncDateKey = QStringLiteral("syncServerLastSyncDate");
const QString coreDataPackageController_MetadataSyncServerLastSyncIDKey = QStringLiteral("syncServerLastSyncID");
const QString coreDataPackageController_MetadataSyncClientsKey = QStringLiteral("syncClients");
const QString coreDataPackageController_MetadataSyncClientDatabaseIDKey = QStringLiteral("databaseID");
const QString coreDataPackageController_MetadataSyncClientDeviceIDKey = QStringLiteral("deviceID");
const QString coreDataPackageController_MetadataSyncClientDisplayNameKey = QStringLiteral("displayName");
const QString coreDataPackageController_MetadataSyncClientLastSyncDateKey = QStringLiteral("lastSyncDate");
const QString coreDataPackageController_MetadataSyncClientLastSyncIDKey = QStringLiteral("lastSyncID");
const QString coreDataPackageController_DateFormatUserDefaultsKey = QStringLiteral("databaseDateFormats");
const QString coreDataPackageController_NameFormatUserDefaultsKey = QStringLiteral("databaseNameFormat");
const QString coreDataPackageController_NameFormatForSortingUserDefaultsKey =
    QStringLiteral("databaseNameFormatForSorting");
const QString coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey =
    QStringLiteral("databaseNameFormatForSortingIncludesPrefix");

const QString CoreDataPackageController::ErrorDomain = QStringLiteral("CoreDataPackageController");

namespace {

struct RegistryEntry
{
    std::unique_ptr<CoreDataPackageController> packageController;
    int returnCount = 1;
};

// The registry is used on the main thread only.
std::vector<RegistryEntry>& currentPackageControllerDictionaries()
{
    static std::vector<RegistryEntry> registry;
    return registry;
}

} // namespace

CoreDataPackageController* CoreDataPackageController::getPackageControllerForURL(const QUrl& url)
{
    if (url.isEmpty())
        return nullptr;
    auto& registry = currentPackageControllerDictionaries();
    // The same URL first; then the same folder under another name (a link, another path to it).
    auto found = std::find_if(registry.begin(), registry.end(),
                              [&](const RegistryEntry& entry) { return entry.packageController->url() == url; });
    if (found == registry.end())
        found = std::find_if(registry.begin(), registry.end(),
                             [&](const RegistryEntry& entry) { return entry.packageController->isPackageAtURL(url); });
    if (found == registry.end())
        return nullptr;
    ++found->returnCount;
    return found->packageController.get();
}

bool CoreDataPackageController::isPackageAtURL(const QUrl& url) const
{
    if (url.isEmpty())
        return false;
    if (url == m_url)
        return true;
    struct stat st {};
    return m_packageInode != 0 && ::stat(QFile::encodeName(url.toLocalFile()).constData(), &st) == 0
        && S_ISDIR(st.st_mode) && quint64(st.st_dev) == m_packageDevice && quint64(st.st_ino) == m_packageInode;
}

void CoreDataPackageController::rememberPackageIdentity()
{
    struct stat st {};
    if (::stat(QFile::encodeName(m_url.toLocalFile()).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        m_packageDevice = quint64(st.st_dev);
        m_packageInode = quint64(st.st_ino);
    }
}

CoreDataPackageController* CoreDataPackageController::getOrCreatePackageControllerForURL(const QUrl& url)
{
    if (CoreDataPackageController* existing = getPackageControllerForURL(url))
        return existing;
    auto& registry = currentPackageControllerDictionaries();
    registry.push_back({std::make_unique<CoreDataPackageController>(url), 1});
    return registry.back().packageController.get();
}

void CoreDataPackageController::removePackageController(CoreDataPackageController* controller)
{
    auto& registry = currentPackageControllerDictionaries();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (it->packageController.get() != controller)
            continue;
        if (it->returnCount != 1) {
            --it->returnCount;
            return;
        }
        // Take the controller out first: its teardown must not find itself in the registry.
        std::unique_ptr<CoreDataPackageController> ending = std::move(it->packageController);
        registry.erase(it);
        ending.reset();
        return;
    }
}

int CoreDataPackageController::registeredUseCount(const CoreDataPackageController* controller)
{
    for (const RegistryEntry& entry : currentPackageControllerDictionaries()) {
        if (entry.packageController.get() == controller)
            return entry.returnCount;
    }
    return 0;
}

Error CoreDataPackageController::errorWithDescription(const QString& key)
{
    return Error(ErrorDomain, 1, StringTables::localizedString(key, QStringLiteral("Errors"), QStringLiteral("GenorraCore")));
}

CoreDataPackageController::CoreDataPackageController(const QUrl& url)
    : m_url(url)
{
    if (m_url.isEmpty()) {
        m_url = createNewTemporaryURL();
        m_isTemporaryURL = true;
    }
    // Without a private folder, unsaved files wait inside the package itself, never in the working folder.
    QString temporaryRoot = Paths::privateTemporaryFolder();
    if (temporaryRoot.isEmpty() && !m_url.isEmpty())
        temporaryRoot = m_url.toLocalFile() + QStringLiteral("/.");
    if (!temporaryRoot.isEmpty())
        m_temporaryResourcesURL = QUrl::fromLocalFile(temporaryRoot + QStringLiteral("GNRTemporaryFiles/")
                                                      + QUuid::createUuid().toString(QUuid::WithoutBraces));
    rememberPackageIdentity();
    m_cachedObjectsIdentifiers.reserve(10);
    m_cachedObjectsIdentifiersDictionary.reserve(10);
    if (auto damage = readMetadataFromPackage()) {
        qWarning("CoreDataPackageController: %s", qUtf8Printable(damage->toString()));
        // A link is told as such (noted by the read), not as damage.
        if (!damage->userInfo().contains(PackageOpenNotices::LinkNotFollowedKey))
            PackageOpenNotices::note(m_url.toLocalFile(), PackageOpenNotices::MetadataRecovered);
    }
}

bool CoreDataPackageController::packageIsReadOnly() const
{
    // Only a package that is there and whose store is there can be read; the rest is made as usual.
    const QString folder = m_url.toLocalFile();
    const QString store = databasePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !QFileInfo(store).isFile())
        return false;
    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0
        || ::access(QFile::encodeName(store).constData(), W_OK) != 0;
}

bool CoreDataPackageController::isCurrentlyOpen() const
{
    return m_managedObjectContext != nullptr;
}

namespace {

Error formattedError(const QString& key, const QString& argument, const QString& path)
{
    Error error = CoreDataPackageController::errorWithDescription(key);
    error = Error(error.domain(), error.code(), Format::stringWithFormat(error.localizedDescription(), argument),
                  {{Error::FilePathKey, path}});
    error.setUserInfoValue(PackageOpenNotices::LinkNotFollowedKey, true);
    return error;
}

} // namespace

std::optional<Error> CoreDataPackageController::refuseLinksInPackage()
{
    const QString package = m_url.toLocalFile();
    const QByteArray encoded = QFile::encodeName(package);
    struct stat st {};
    if (package.isEmpty() || ::lstat(encoded.constData(), &st) != 0)
        return std::nullopt; // a new package
    // The package itself may be the user's own link (a second name on the desktop); another user's
    // link in a shared folder could be turned to any package of this user at any moment.
    if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() && st.st_uid != 0)
        return formattedError(QStringLiteral("_Error_PackageIsOthersLink"), package, package);
    const int folder = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return std::nullopt; // the structure check tells what stands there
    const auto isLink = [](int dir, const QByteArray& name) {
        struct stat entry {};
        return ::fstatat(dir, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
    };
    std::optional<Error> refused;
    if (isLink(folder, "database")) {
        refused = formattedError(QStringLiteral("_Error_StoreIsLink"), databasePath(), databasePath());
    } else {
        // The store's logs are made and read by name beside it; a link there is no record of ours, so
        // only the link goes (never what it points at), before the store is opened.
        for (const char* log : {"database-wal", "database-shm", "database-journal"}) {
            if (!isLink(folder, log))
                continue;
            PackageOpenNotices::noteLink(package, QString::fromLatin1(log));
            if (::unlinkat(folder, log, 0) != 0) {
                refused = formattedError(QStringLiteral("_Error_StoreIsLink"),
                                         package + QLatin1Char('/') + QString::fromLatin1(log), databasePath());
                break;
            }
            qWarning("CoreDataPackageController: removed the link \"%s\" beside the store", log);
        }
    }
    // Links in the media folders are never followed; they are named to the user once.
    if (isLink(folder, "resources")) {
        PackageOpenNotices::noteLink(package, QStringLiteral("resources"));
    } else if (const int resources = ::openat(folder, "resources", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
               resources >= 0) {
        for (int category = 0; category <= 4; ++category) {
            const QString name = categoryNameForCategory(category);
            const QByteArray encodedName = QFile::encodeName(name);
            if (isLink(resources, encodedName)) {
                PackageOpenNotices::noteLink(package, QStringLiteral("resources/") + name);
                continue;
            }
            const int dir = ::openat(resources, encodedName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir < 0)
                continue;
            if (DIR* listing = ::fdopendir(dir)) {
                while (const dirent* entry = ::readdir(listing)) {
                    if (entry->d_type == DT_LNK || (entry->d_type == DT_UNKNOWN && isLink(dir, entry->d_name)))
                        PackageOpenNotices::noteLink(package, QStringLiteral("resources/%1/%2")
                                                                  .arg(name, QFile::decodeName(entry->d_name)));
                }
                ::closedir(listing);
            } else {
                ::close(dir);
            }
        }
        ::close(resources);
    }
    ::close(folder);
    if (refused)
        qWarning("CoreDataPackageController: %s", qUtf8Printable(refused->localizedDescription()));
    return refused;
}

std::optional<Error> CoreDataPackageController::open()
{
    // Nothing is read through a link that stands in place of a file of the package.
    if (auto refused = refuseLinksInPackage())
        return refused;
    // Someone else's database is refused before anything (folders included) is written beside it.
    if (SQLiteStore::isForeignDatabase(databasePath()))
        return SQLiteStore::foreignDatabaseError(databasePath());
    // A package that cannot be written (a read-only disk) opens for reading: nothing is made in it.
    m_isReadOnly = packageIsReadOnly();
    std::optional<Error> error;
    if (m_isReadOnly) {
        if (!m_temporaryResourcesURL.isEmpty())
            QDir().mkpath(m_temporaryResourcesURL.toLocalFile());
    } else {
        error = createOrUpdatePackageStructure();
    }
    if (!error)
        rememberPackageIdentity();
    if (!error)
        error = openDatabase();
    // Without a context there is nothing whose changes could be observed.
    if (isCurrentlyOpen()) {
        startObservingChanges();
        startObservingUserDefaultsForCacheChanges();
    }
    return error;
}

std::optional<Error> CoreDataPackageController::close()
{
    stopObservingUserDefaultsForCacheChanges();
    stopObservingChanges();
    if (isCurrentlyOpen()) {
        closeDatabase();
        deleteTemporaryFilesDirectory();
        // No undo can bring back a saved deletion any more: its files go now.
        QSet<QString> savedDeletions;
        {
            QMutexLocker lock(&m_filesLock);
            savedDeletions = std::exchange(m_savedFileIdentifiersToDelete, {});
        }
        if (!m_isReadOnly)
            for (const QString& identifier : std::as_const(savedDeletions))
                (void)removeFileForIdentifier(identifier);
        // Unsaved changes are dropped, and with them the files they added or deleted.
        QMutexLocker lock(&m_filesLock);
        m_unsavedFileIdentifiers.clear();
        m_fileIdentifiersToDelete.clear();
    }
    return std::nullopt;
}

std::optional<Error> CoreDataPackageController::save()
{
    // The store lives in the folder of a failed "save as": saving here would write where nobody looks.
    if (!m_storeOutsidePackagePath.isEmpty()) {
        Error error = errorWithDescription(QStringLiteral("_Error_DatabaseOutsidePackage"));
        error.setUserInfoValue(Error::FilePathKey, m_storeOutsidePackagePath);
        return error;
    }
    if (m_isReadOnly) {
        Error error = errorWithDescription(QStringLiteral("_Error_DatabaseReadOnly"));
        error.setUserInfoValue(Error::FilePathKey, m_url.toLocalFile());
        return error;
    }
    m_isCurrentlySaving = true;
    m_databaseCommittedInLastSave = false;
    // Files first: once the store is saved its records point at "resources", so the files must be
    // there before it, never only in a temporary folder that close() removes. A file that cannot go
    // there stays unsaved and is reported after the rest is saved.
    std::optional<Error> filesError = saveAllUnsavedFiles();
    const bool fileRefused = filesError && filesError->domain() == ErrorDomain
        && filesError->userInfo().contains(QStringLiteral("RefusedFiles"));
    std::optional<Error> error = fileRefused ? std::nullopt : filesError;
    if (!error) {
        error = saveDatabase();
        m_databaseCommittedInLastSave = !error;
    }
    if (!error)
        error = writeMetadataToPackage();
    if (!error && fileRefused)
        error = filesError;
    m_isCurrentlySaving = false;
    return error;
}

namespace {

QString uniqueSiblingOf(const QString& path, const QString& infix)
{
    return QDir::cleanPath(path) + infix + QUuid::createUuid().toString(QUuid::Id128);
}

bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

std::optional<Error> CoreDataPackageController::moveToURLAndSave(const QUrl& url, bool andDeleteOldPackage)
{
    using namespace PackageFiles;
    if (url.isEmpty() || resolvedPath(url.toLocalFile()) == resolvedPath(m_url.toLocalFile())) {
        if (m_storeOutsidePackagePath.isEmpty())
            m_isTemporaryURL = false;
        return save();
    }
    const QString newPath = url.toLocalFile();
    const QString oldPath = m_url.toLocalFile();
    // Removing the target first would destroy the package itself or the folder holding it.
    if (newPath.isEmpty() || pathsOverlap(newPath, oldPath))
        return errorWithDescription(QStringLiteral("_Error_PackageTargetOverlapsSource"));

    // Saving as into the folder a failed "save as" left the store in: the store is there already.
    const bool intoStoreFolder =
        !m_storeOutsidePackagePath.isEmpty() && resolvedPath(newPath) == resolvedPath(m_storeOutsidePackagePath);
    // Whatever stands at the target stays, under another name, until the new package is complete.
    QString replaced;
    if (!intoStoreFolder && (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink())) {
        replaced = uniqueSiblingOf(newPath, QStringLiteral(".replaced-"));
        if (!renamePath(newPath, replaced))
            return fileError(Error::FileWriteUnknown, QStringLiteral("\"%1\" could not be replaced."), newPath);
    }

    const QUrl oldURL = m_url;
    const bool wasTemporary = m_isTemporaryURL;
    const QString storePathBefore = m_persistantStore ? m_persistantStore->path() : QString();
    bool storeMoved = false;
    std::optional<Error> error;
    if (!QDir().mkpath(newPath))
        error = fileError(Error::FileWriteUnknown, QStringLiteral("The folder \"%1\" could not be created."), newPath);
    // A "metadata" that is a link is not read: the save below writes the new package's own.
    if (!error && QFileInfo::exists(metadataURL().toLocalFile()) && !QFileInfo(metadataURL().toLocalFile()).isSymLink())
        error = copyFileAtomically(metadataURL().toLocalFile(), metadataURLForPackageURL(url).toLocalFile());
    if (!error && QFileInfo(resourcesPath()).isDir())
        error = copyFolder(resourcesPath(), resourcesURLForPackageURL(url).toLocalFile());
    if (!error) {
        if (isCurrentlyOpen() && !intoStoreFolder) {
            error = changePathForDatabaseToURL(url);
            storeMoved = !error;
        } else if (QFileInfo::exists(databasePath())) {
            Error copyError;
            if (!SQLiteStore::copyStoreFile(databasePath(), databaseURLForPackageURL(url).toLocalFile(), &copyError))
                error = copyError;
        }
    }

    const QSet<QString> unsavedBefore = unsavedFileIdentifiers();
    const QString strandedBefore = m_storeOutsidePackagePath;
    const bool readOnlyBefore = m_isReadOnly;
    m_databaseCommittedInLastSave = false;
    if (!error) {
        m_url = url;
        m_isTemporaryURL = false;
        m_storeOutsidePackagePath.clear();
        // A package read from a disk that cannot be written becomes changeable in its new place.
        if (m_isReadOnly && storeMoved && m_persistantStore && !m_persistantStore->isReadOnly())
            m_isReadOnly = false;
        error = save();
    }
    if (error)
        m_isReadOnly = readOnlyBefore;
    if (!error) {
        rememberPackageIdentity();
        // Only now, with everything saved at the new place, may the old copies go.
        if (!replaced.isEmpty()) {
            if (auto removal = removeItem(replaced))
                qWarning("CoreDataPackageController: replaced package not removed: %s", qUtf8Printable(removal->toString()));
        }
        if (!strandedBefore.isEmpty() && !intoStoreFolder)
            removeItem(strandedBefore);
        if (andDeleteOldPackage) {
            if (auto removal = removeItem(oldPath))
                qWarning("CoreDataPackageController: old package not removed: %s", qUtf8Printable(removal->toString()));
        }
        return std::nullopt;
    }

    // Undo: files the failed save already committed go back to the temporary folder, the store goes
    // back to where it was, and the new folder disappears.
    {
        QMutexLocker lock(&m_filesLock);
        for (const QString& identifier : unsavedBefore) {
            if (m_unsavedFileIdentifiers.contains(identifier))
                continue;
            const QString committed = urlForFileIdentifier(identifier, url).toLocalFile();
            const QString temporary = pathForFileIdentifier(identifier, true);
            createDirectoryForFileURL(QUrl::fromLocalFile(temporary));
            if (!committed.isEmpty() && !temporary.isEmpty() && !moveFile(committed, temporary))
                m_unsavedFileIdentifiers.insert(identifier);
        }
    }
    m_url = oldURL;
    m_isTemporaryURL = wasTemporary;
    m_storeOutsidePackagePath = strandedBefore;
    bool storeBack = !storeMoved;
    if (storeMoved) {
        // Unless the failed save committed to the new store, the file it was copied from still holds
        // exactly its saved state: take that file up again, which needs no space. Otherwise copy back.
        Error reopenError;
        if (!m_databaseCommittedInLastSave && !storePathBefore.isEmpty()
            && m_persistantStoreCoordinator->reopenPersistentStore(m_persistantStore, storePathBefore, &reopenError)) {
            m_persistantStore = m_persistantStoreCoordinator->firstPersistentStore();
            storeBack = true;
            if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer()) {
                organizer->registerDatabaseURLAsInUse(oldURL);
                organizer->unregisterDatabaseURLAsInUse(url);
            }
        } else if (!changePathForDatabaseToURL(oldURL)) {
            m_storeOutsidePackagePath.clear();
            storeBack = true;
        }
    }
    if (!storeBack) {
        // The store still lives in the new folder: keep it there and refuse saves in the old place
        // rather than write changes into a folder about to vanish.
        m_storeOutsidePackagePath = newPath;
        qWarning("CoreDataPackageController: the store stays at \"%s\" after a failed save as",
                 qUtf8Printable(newPath));
        Error stranded = errorWithDescription(QStringLiteral("_Error_DatabaseOutsidePackage"));
        stranded.setUserInfoValue(Error::FilePathKey, newPath);
        stranded.setUserInfoValue(Error::UnderlyingErrorKey, error->toString());
        return stranded;
    }
    if (intoStoreFolder)
        return error; // the store lives in that folder
    if (auto removal = removeItem(newPath)) {
        error = removal;
    } else if (!replaced.isEmpty() && !renamePath(replaced, newPath)) {
        qWarning("CoreDataPackageController: the replaced package stays at \"%s\"", qUtf8Printable(replaced));
    }
    return error;
}

std::optional<Error> CoreDataPackageController::copyToURL(const QUrl& url, bool includingResources)
{
    using namespace PackageFiles;
    if (isCurrentlyOpen())
        return errorWithDescription(QStringLiteral("_Error_CouldNotCopyPackage_DatabaseIsOpen"));
    const QString target = url.toLocalFile();
    if (target.isEmpty() || pathsOverlap(target, m_url.toLocalFile()))
        return errorWithDescription(QStringLiteral("_Error_PackageTargetOverlapsSource"));

    // Built under a sibling name and put in place in one step once complete, so a failure on the way
    // leaves whatever stood at the target as it was.
    const QString staged = uniqueSiblingOf(target, QStringLiteral(".copying-"));
    std::optional<Error> error;
    if (!QDir().mkpath(staged))
        error = fileError(Error::FileWriteUnknown, QStringLiteral("The folder \"%1\" could not be created."), staged);
    if (!error) {
        // What a "metadata" link points at is never copied: the copy gets the metadata as read.
        if (QFileInfo(metadataURL().toLocalFile()).isSymLink())
            error = writeMetadataTo(staged + QStringLiteral("/metadata"));
        else
            error = copyFileAtomically(metadataURL().toLocalFile(), staged + QStringLiteral("/metadata"));
    }
    if (!error) {
        // Through SQLite: a session that was killed after its last save left that save in the log.
        Error copyError;
        if (!SQLiteStore::copyStoreFile(databasePath(), staged + QStringLiteral("/database"), &copyError))
            error = copyError;
    }
    if (!error && includingResources)
        error = copyFolder(resourcesPath(), staged + QStringLiteral("/resources"));
    if (!error)
        error = replaceItem(staged, target);
    if (error)
        removeItem(staged);
    return error;
}

std::optional<Error> CoreDataPackageController::noteExternalPackageChange()
{
    if (isCurrentlyOpen())
        return errorWithDescription(QStringLiteral("_Error_CouldNotAdaptToExternalPackageChange_DatabaseIsOpen"));
    return readMetadataFromPackage();
}

std::optional<Error> CoreDataPackageController::deletePackage()
{
    if (auto error = close())
        return error;
    return PackageFiles::removeItem(m_url.toLocalFile());
}
