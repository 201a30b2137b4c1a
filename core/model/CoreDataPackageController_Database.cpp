#include "model/CoreDataPackageController.h"

#include "model/PackageOpenNotices.h"

#include "model/CoreDataModelHelper.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/SyncedObject.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"
#include "objectstore/UndoManager.h"
#include "sync/SyncOrganizer.h"

#include <QDir>

#include <utility>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Rewrites a damaged store file by vacuuming it with the schema writable, which drops schema entries
// that no longer parse. Only ever run on a copy.
bool vacuumFile(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK || !db) {
        sqlite3_close(db);
        return false;
    }
    // The file is not known to be ours: nothing in it may call functions with side effects.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    const bool ok = sqlite3_exec(db, "PRAGMA writable_schema=ON;", nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QString uniqueSibling(const QString& path)
{
    return QFileInfo(path).absolutePath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

CoreDataPackageController::~CoreDataPackageController()
{
    purgeObjectCache();
    close();
    deleteTemporaryFilesDirectory();
}

PersistentStoreCoordinator* CoreDataPackageController::persistantStoreCoordinator() const
{
    return m_persistantStoreCoordinator.get();
}

CoreDataSyncedManagedObjectContext* CoreDataPackageController::managedObjectContext() const
{
    return m_managedObjectContext.get();
}

std::optional<Error> CoreDataPackageController::openDatabase()
{
    if (isCurrentlyOpen())
        return errorWithDescription(QStringLiteral("_Error_DatabaseAlreadyOpen"));
    SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
    if (organizer && !organizer->registerDatabaseURLAsInUse(m_url))
        return errorWithDescription(QStringLiteral("_Error_DatabaseInUse"));
    const auto unregister = [&] {
        if (organizer)
            organizer->unregisterDatabaseURLAsInUse(m_url);
    };

    // The information file is written only after a save has put the records into the store: with it
    // there, a store that is gone or empty lost every record. Opening it would show an empty database
    // as if nothing had happened, and the next save would make the loss final.
    if (QFileInfo::exists(metadataURL().toLocalFile()) && QFileInfo(databasePath()).size() == 0) {
        unregister();
        Error error = errorWithDescription(QStringLiteral("_Error_DatabaseStoreLost"));
        error.setUserInfoValue(Error::FilePathKey, databasePath());
        return error;
    }
    // A pipe or device in the store's place would hold SQLite's first read for ever.
    if (const QFileInfo store(databasePath()); store.exists() && !store.isFile()) {
        unregister();
        Error error = errorWithDescription(QStringLiteral("_Error_CouldNotOpenDatabase"));
        error.setUserInfoValue(Error::FilePathKey, databasePath());
        return error;
    }
    const QVariant version = metadataValueForKey(coreDataPackageController_MetadataDatabaseVersion);
    if (!version.isValid()) {
        unregister();
        return errorWithDescription(QStringLiteral("_Error_NoDatabaseVersionFound"));
    }
    auto model = CoreDataModelHelper::mainDatabaseModelForVersion(version.toInt());
    if (!model) {
        unregister();
        return errorWithDescription(QStringLiteral("_Error_CouldNotOpenDatabase"));
    }
    SyncedObject::registerForModel(*model);
    if (!storeExistsAtPackage()) {
        if (auto failure = createStoreAtPackage(model)) {
            unregister();
            return failure;
        }
    }
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);

    Error error;
    PersistentStore* store = openPersisitantStoreWithCoordinator(coordinator.get(), &error);
    if (!store && error.domain() == Error::CocoaDomain && error.code() == Error::FileReadCorruptFile
        && !error.userInfo().contains(SQLiteStore::ForeignSchemaObjectKey)) {
        qWarning("TRYING TO REPAIR DATABASE DUE TO SQLITE ERROR");
        const QString storePath = databasePath();
        const QString workCopy = uniqueSibling(storePath);
        bool repaired = false;
        if (QFile::copy(storePath, workCopy) && vacuumFile(workCopy)) {
            const QString backup = uniqueSibling(storePath);
            if (QFile::rename(storePath, backup) && QFile::rename(workCopy, storePath)) {
                Error retryError;
                store = openPersisitantStoreWithCoordinator(coordinator.get(), &retryError);
                if (store) {
                    QFile::remove(backup);
                    repaired = true;
                } else {
                    QFile::remove(storePath);
                    QFile::rename(backup, storePath);
                    error = retryError;
                }
            }
        }
        if (QFileInfo::exists(workCopy))
            QFile::remove(workCopy);
        qWarning(repaired ? "SUCCESS REPAIRING DATABASE" : "FAILED REPAIRING DATABASE");
        if (repaired)
            PackageOpenNotices::note(m_url.toLocalFile(), PackageOpenNotices::StoreRepaired);
    }
    if (!store) {
        unregister();
        return error;
    }

    // A store that does not record its version yet (a new one) records it now, not only at the first
    // save: a package killed before that save must still open.
    if (!store->metadata().contains(CoreDataModelHelper::keyForVersionInStoreMetadata())) {
        m_persistantStore = store;
        m_persistantStoreCoordinator = coordinator;
        recordIdentityInStoreMetadata();
        Error recordError;
        if (!store->isReadOnly() && !store->save(StoreSaveRequest{}, &recordError))
            qWarning("CoreDataPackageController: the version could not be recorded in the store: %s",
                     qUtf8Printable(recordError.toString()));
    }

    if (auto* sqlite = dynamic_cast<SQLiteStore*>(store))
        sqlite->setDamageHandler([packagePath = m_url.toLocalFile()](const Error& damage) {
            qWarning("Damage found in the store of %s: %s", qUtf8Printable(packagePath), qUtf8Printable(damage.toString()));
            PackageOpenNotices::noteLater(packagePath, PackageOpenNotices::StoreDamaged);
        });

    auto context = std::make_unique<CoreDataSyncedManagedObjectContext>();
    context->setCoreDataPackageController(this);
    context->setPersistentStoreCoordinator(coordinator);
    m_persistantStore = store;
    m_persistantStoreCoordinator = coordinator;
    m_managedObjectContext = std::move(context);
    checkAndUpdateDatabaseCaches();
    if (auto failure = m_managedObjectContext->enableSyncLogging()) {
        closeDatabase();
        return failure;
    }
    return std::nullopt;
}

std::optional<Error> CoreDataPackageController::createStoreAtPackage(const std::shared_ptr<const ManagedObjectModel>& model)
{
    // Made under another name and moved into place only once it is whole and knows its version, so
    // a creation killed at any moment leaves no store or one that opens.
    const QString target = databasePath();
    const QString staging = QFileInfo(target).absolutePath() + QStringLiteral("/.database-new");
    const auto removeWithLogs = [](const QString& path, bool includingFile) {
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
        if (includingFile)
            QFile::remove(path);
    };
    removeWithLogs(staging, true);
    Error error;
    bool made = false;
    {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        PersistentStore* store = coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, staging, &error);
        if (store) {
            m_persistantStore = store;
            m_persistantStoreCoordinator = coordinator;
            recordIdentityInStoreMetadata();
            made = store->save(StoreSaveRequest{}, &error);
            m_persistantStore = nullptr;
            m_persistantStoreCoordinator.reset();
            // Closing folds the log into the file.
            made = coordinator->removePersistentStore(store, made ? &error : nullptr) && made;
        }
    }
    // An empty or missing store has no log worth keeping; a stale one must not be replayed onto the new file.
    if (made)
        removeWithLogs(target, false);
    if (made && ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
        made = false;
        error = Error(Error::CocoaDomain, Error::FileWriteUnknown,
                      QStringLiteral("The store \"%1\" could not be created.").arg(target), {{Error::FilePathKey, target}});
    }
    if (!made) {
        removeWithLogs(staging, true);
        return error;
    }
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

PersistentStore* CoreDataPackageController::openPersisitantStoreWithCoordinator(PersistentStoreCoordinator* coordinator,
                                                                                 Error* error)
{
    return coordinator->addPersistentStore(m_isReadOnly ? SQLiteStore::ReadOnlyStoreType : PersistentStoreCoordinator::SQLiteStoreType,
                                           databasePath(), error);
}

std::optional<Error> CoreDataPackageController::closeDatabase()
{
    if (m_managedObjectContext) {
        m_managedObjectContext->disableSyncLogging();
        m_managedObjectContext->setCoreDataPackageController(nullptr);
        m_managedObjectContext.reset();
        m_persistantStore = nullptr;
        m_persistantStoreCoordinator.reset();
    }
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer()) {
        organizer->unregisterDatabaseURLAsInUse(m_url);
        organizer->loadAvailableDatabases();
    }
    return std::nullopt;
}

std::optional<Error> CoreDataPackageController::saveDatabase()
{
    if (!m_managedObjectContext)
        return std::nullopt;
    QStringList identifiers;
    for (ManagedObject* object : m_managedObjectContext->deletedObjects()) {
        if (auto* synced = dynamic_cast<SyncedObject*>(object))
            identifiers += synced->fileIdentifiersToRemoveAfterDeleteObject();
    }
    recordIdentityInStoreMetadata();
    Error error;
    if (!m_managedObjectContext->save(&error))
        return error;
    // The undo history outlives the save: a save is not an edit, and an autosaved slip must stay
    // undoable. A deleted medium's files therefore stay while an undo may bring the record back.
    {
        QMutexLocker lock(&m_filesLock);
        for (const QString& identifier : std::as_const(m_fileIdentifiersToDelete))
            identifiers.append(identifier);
        m_fileIdentifiersToDelete.clear();
    }
    identifiers.removeDuplicates();
    for (const QString& identifier : std::as_const(identifiers))
        removeFileForIdentifierOnceNotUndoable(identifier);
    return std::nullopt;
}

void CoreDataPackageController::removeFileForIdentifierOnceNotUndoable(const QString& identifier)
{
    const UndoManager* undo = m_managedObjectContext ? m_managedObjectContext->undoManager() : nullptr;
    QMutexLocker lock(&m_filesLock);
    if (undo && (undo->canUndo() || undo->canRedo())) {
        m_savedFileIdentifiersToDelete.insert(identifier);
        return;
    }
    // Nothing can be taken back any more: what waited goes along.
    QSet<QString> gone = std::exchange(m_savedFileIdentifiersToDelete, {});
    gone.insert(identifier);
    lock.unlock();
    for (const QString& file : std::as_const(gone))
        (void)removeFileForIdentifier(file);
}

std::optional<Error> CoreDataPackageController::changePathForDatabaseToURL(const QUrl& url)
{
    SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
    if (organizer && !organizer->registerDatabaseURLAsInUse(url))
        return errorWithDescription(QStringLiteral("_Error_DatabaseInUse"));
    if (!m_persistantStoreCoordinator || !m_persistantStore) {
        if (organizer)
            organizer->unregisterDatabaseURLAsInUse(m_url);
        return std::nullopt;
    }
    Error error;
    PersistentStore* moved = m_persistantStoreCoordinator->migratePersistentStore(
        m_persistantStore, databaseURLForPackageURL(url).toLocalFile(), PersistentStoreCoordinator::SQLiteStoreType,
        &error);
    if (!moved) {
        if (organizer)
            organizer->unregisterDatabaseURLAsInUse(url);
        return error;
    }
    if (organizer)
        organizer->unregisterDatabaseURLAsInUse(m_url);
    m_persistantStore = moved;
    return std::nullopt;
}

std::optional<Error> CoreDataPackageController::changeURLTo(const QUrl& url)
{
    m_url = url;
    rememberPackageIdentity();
    if (m_persistantStoreCoordinator && m_persistantStore)
        m_persistantStoreCoordinator->setURL(databasePath(), m_persistantStore);
    return std::nullopt;
}

bool CoreDataPackageController::storeExistsAtPackage() const
{
    // An empty file is a store whose creation never got as far as its first page: a new package. A
    // link is no store of the package and is never read.
    const QFileInfo info(databasePath());
    return !info.isSymLink() && info.isFile() && info.size() > 0;
}

void CoreDataPackageController::recordIdentityInStoreMetadata()
{
    if (!m_persistantStoreCoordinator || !m_persistantStore)
        return;
    // The store keeps its own record of version and identity, so a lost "metadata" file costs nothing.
    QVariantMap metadata = m_persistantStoreCoordinator->metadataForPersistentStore(m_persistantStore);
    const QVariantMap before = metadata;
    const QVariant version = metadataValueForKey(coreDataPackageController_MetadataDatabaseVersion);
    if (version.isValid())
        metadata.insert(CoreDataModelHelper::keyForVersionInStoreMetadata(), version);
    for (const QString& key : {coreDataPackageController_MetadataDatabaseIDKey,
                               coreDataPackageController_MetadataSyncGlobalDatabaseIDKey}) {
        const QVariant value = metadataValueForKey(key);
        if (value.isValid())
            metadata.insert(key, value);
    }
    if (metadata != before)
        m_persistantStoreCoordinator->setMetadata(metadata, m_persistantStore);
}

QVariantMap CoreDataPackageController::readStoreIdentity() const
{
    Error error;
    const auto stored = PersistentStoreCoordinator::metadataForPersistentStoreOfType(QString(), databasePath(), &error);
    QVariantMap identity;
    if (!stored)
        return identity;
    const QVariant version = stored->value(CoreDataModelHelper::keyForVersionInStoreMetadata());
    if (version.isValid()) {
        identity.insert(coreDataPackageController_MetadataDatabaseVersion, qint64(version.toLongLong()));
    } else if (auto current = CoreDataModelHelper::mainCurrentDatabaseModel();
               current && stored->value(PersistentStore::StoreModelVersionHashKey).toString()
                              == QString::fromLatin1(current->versionHash())) {
        // Made by this version and killed before its version was recorded: the schema tells it.
        identity.insert(coreDataPackageController_MetadataDatabaseVersion,
                        qint64(CoreDataModelHelper::currentDatabaseVersion()));
    }
    for (const QString& key : {coreDataPackageController_MetadataDatabaseIDKey,
                               coreDataPackageController_MetadataSyncGlobalDatabaseIDKey}) {
        if (stored->contains(key))
            identity.insert(key, stored->value(key));
    }
    return identity;
}
