#pragma once

#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"

#include <QImage>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class CoreDataPackageController;
class CoreDataSyncedManagedObjectContext;
class ManagedObjectModel;
class PersistentStore;
class PersistentStoreCoordinator;

// Lets the synchronisation engine point file identifiers at files it fetches from a peer.
class CoreDataPackageControllerDelegateProtocol
{
public:
    virtual ~CoreDataPackageControllerDelegateProtocol() = default;

    // packageController:requestsURLForFileIdentifier: the location to use for the file, or an empty
    // URL when the file cannot be had (for example because synchronisation was cancelled).
    virtual QUrl packageController(CoreDataPackageController* controller,
                                   const QString& requestsURLForFileIdentifier) = 0;
};

// Metadata keys of a package (stored data: never change the spelling).
extern const QString coreDataPackageController_MetadataDatabaseVersion;
extern const QString coreDataPackageController_MetadataDatabaseIDKey;
extern const QString coreDataPackageController_MetadataSyncGlobalDatabaseIDKey;
extern const QString coreDataPackageController_MetadataDateFormatKey;
extern const QString coreDataPackageController_MetadataNameFormatKey;
extern const QString coreDataPackageController_MetadataNameFormatForSortingKey;
extern const QString coreDataPackageController_MetadataNameFormatForSortingIncludesNamePrefixKey;
extern const QString coreDataPackageController_MetadataSyncServerDatabaseIDKey;
extern const QString coreDataPackageController_MetadataSyncServerDeviceIDKey;
extern const QString coreDataPackageController_MetadataSyncServerNameKey;
extern const QString coreDataPackageController_MetadataSyncServerLastSyncDateKey;
extern const QString coreDataPackageController_MetadataSyncServerLastSyncIDKey;
extern const QString coreDataPackageController_MetadataSyncClientsKey;
extern const QString coreDataPackageController_MetadataSyncClientDatabaseIDKey;
extern const QString coreDataPackageController_MetadataSyncClientDeviceIDKey;
extern const QString coreDataPackageController_MetadataSyncClientDisplayNameKey;
extern const QString coreDataPackageController_MetadataSyncClientLastSyncDateKey;
extern const QString coreDataPackageController_MetadataSyncClientLastSyncIDKey;
// User-defaults keys whose values the package's caches were built with.
extern const QString coreDataPackageController_DateFormatUserDefaultsKey;
extern const QString coreDataPackageController_NameFormatUserDefaultsKey;
extern const QString coreDataPackageController_NameFormatForSortingUserDefaultsKey;
extern const QString coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey;

// One family database package ("<name>.gnrpkg": "database", "resources/", "metadata") while it is in
// use: its object store stack, its media files, its metadata and caches.
//
// There is one registered controller per package URL in the process; the document and the sync
// conversation obtain it through the registry (main thread only), the converter and the sync merge
// create their own. Every operation that can fail returns an Error, nullopt meaning success.
class CoreDataPackageController
{
public:
    static const QString ErrorDomain; // "CoreDataPackageController"

    // Registry.
    [[nodiscard]] static CoreDataPackageController* getPackageControllerForURL(const QUrl& url);
    [[nodiscard]] static CoreDataPackageController* getOrCreatePackageControllerForURL(const QUrl& url);
    static void removePackageController(CoreDataPackageController* controller);
    // The name formats the program starts with, where the settings hold none: a package records the
    // formats its caches were made with, and opening it under others rebuilds them.
    static void setStandardNameFormatsIfNecessary();
    // The registry's use count of `controller`; 0 when it is not registered.
    [[nodiscard]] static int registeredUseCount(const CoreDataPackageController* controller);

    [[nodiscard]] static Error errorWithDescription(const QString& key);

    // initWithURL: an empty URL makes a new temporary package.
    explicit CoreDataPackageController(const QUrl& url = {});
    ~CoreDataPackageController();
    CoreDataPackageController(const CoreDataPackageController&) = delete;
    CoreDataPackageController& operator=(const CoreDataPackageController&) = delete;

    std::optional<Error> open();
    std::optional<Error> close();
    std::optional<Error> save();
    std::optional<Error> moveToURLAndSave(const QUrl& url, bool andDeleteOldPackage);
    std::optional<Error> copyToURL(const QUrl& url, bool includingResources);
    std::optional<Error> changeURLTo(const QUrl& url);
    std::optional<Error> noteExternalPackageChange();
    std::optional<Error> deletePackage();

    [[nodiscard]] bool isCurrentlyOpen() const;
    [[nodiscard]] bool isCurrentlySaving() const { return m_isCurrentlySaving; }
    [[nodiscard]] QUrl url() const { return m_url; }
    // Whether `url` names this controller's package: the same URL, or, by any other path or link, the
    // same folder on disk (its device and inode, taken when the package was opened or created).
    [[nodiscard]] bool isPackageAtURL(const QUrl& url) const;
    [[nodiscard]] bool isTemporaryURL() const { return m_isTemporaryURL; }
    // The package lies where it cannot be written (a read-only disk or folder): it opened for
    // reading only, and saves are refused.
    [[nodiscard]] bool isReadOnly() const { return m_isReadOnly; }
    // After a failed "save as" whose store could not be taken back, the store lives outside the
    // package and every save is refused until a "save as" to a new place succeeds.
    [[nodiscard]] bool isStoreOutsidePackage() const { return !m_storeOutsidePackagePath.isEmpty(); }
    [[nodiscard]] CoreDataPackageControllerDelegateProtocol* delegate() const { return m_delegate; }
    void setDelegate(CoreDataPackageControllerDelegateProtocol* delegate) { m_delegate = delegate; }
    [[nodiscard]] PersistentStoreCoordinator* persistantStoreCoordinator() const;
    [[nodiscard]] CoreDataSyncedManagedObjectContext* managedObjectContext() const;

    // Database
    std::optional<Error> openDatabase();
    PersistentStore* openPersisitantStoreWithCoordinator(PersistentStoreCoordinator* coordinator, Error* error);
    std::optional<Error> closeDatabase();
    std::optional<Error> saveDatabase();
    std::optional<Error> changePathForDatabaseToURL(const QUrl& url);

    // Paths
    [[nodiscard]] QUrl databaseURL() const;
    [[nodiscard]] QUrl resourcesURL() const;
    [[nodiscard]] QUrl metadataURL() const;
    [[nodiscard]] QUrl temporaryResourcesURL() const { return m_temporaryResourcesURL; }
    [[nodiscard]] static QUrl databaseURLForPackageURL(const QUrl& packageURL);
    [[nodiscard]] static QUrl resourcesURLForPackageURL(const QUrl& packageURL);
    [[nodiscard]] static QUrl metadataURLForPackageURL(const QUrl& packageURL);
    [[nodiscard]] static QString packagePathExtension();
    [[nodiscard]] static QUrl createNewTemporaryURL();

    // PackageStructure
    static std::optional<Error> createOrUpdatePackageStructureAtURL(const QUrl& url, const QUrl& withTemporaryFilesURL);
    std::optional<Error> createOrUpdatePackageStructure();

    // Files. An identifier is "<category folder>/<one file name>"; anything else is refused.
    [[nodiscard]] static QString categoryNameForCategory(int category);
    [[nodiscard]] static int categoryOfFileIdentifier(const QString& identifier);
    [[nodiscard]] static bool isValidFileIdentifier(const QString& identifier);
    // A new identifier, or an empty string when the file could not be copied.
    QString addFileFromURL(const QUrl& url, const QString& ofType, int inCategory);
    std::optional<Error> addFileFromURL(const QUrl& url, const QString& withIdentifier);
    // A new identifier, or an empty string for null data or when writing failed.
    QString addFileWithData(const QByteArray& data, const QString& ofType, int inCategory);
    std::optional<Error> removeFileForIdentifier(const QString& identifier);
    // For a file whose record no longer names it after a save: removed now, or, while an undo could
    // name it again, when the package closes (unless the record names it again by then).
    void removeFileForIdentifierOnceNotUndoable(const QString& identifier);
    // The most of a file that is read whole: a picture, or a file of another kind. Movies and sounds
    // are played from their files.
    static constexpr qint64 MaximumPictureFileSize = 256 * 1024 * 1024;
    static constexpr qint64 MaximumOtherFileSize = 1024 * 1024 * 1024;
    [[nodiscard]] static qint64 maximumDataSizeForFileIdentifier(const QString& identifier);
    // Null when the file cannot be read: not a regular file (a FIFO or device, also behind a link),
    // larger than its kind's cap, or unreadable.
    [[nodiscard]] QByteArray dataForFileIdentifier(const QString& identifier);
    // Empty for a refused identifier.
    [[nodiscard]] QUrl urlForFileIdentifier(const QString& identifier);
    [[nodiscard]] QUrl urlForFileIdentifier(const QString& identifier, bool forTemporaryFile);
    [[nodiscard]] static QUrl urlForFileIdentifier(const QString& identifier, const QUrl& forPackageAtURL);
    static void createDirectoryForFileURL(const QUrl& url);
    std::optional<Error> saveAllUnsavedFiles();
    std::optional<Error> deleteTemporaryFilesDirectory();
    [[nodiscard]] static QStringList allFileIdentifiersForPackageAtURL(const QUrl& packageURL);
    [[nodiscard]] QStringList allFileIdentifiers() const;
    [[nodiscard]] QSet<QString> unsavedFileIdentifiers() const;
    // Removes the files in "resources" that have the names this controller gives files and that no
    // stored record names: the files of deletions whose undo ended with the program (a crash, or an
    // undo closed without saving). Only on an open, writable package without a delegate, only plain
    // files directly inside a category folder (never links, never a linked folder), and nothing at all
    // when the records cannot be read whole. Answers how many files went.
    int removeUnreferencedFiles();

    // Metadata. A "metadata" file past this size, or one that is no regular file, counts as damaged.
    static constexpr qint64 MaximumMetadataSize = 16 * 1024 * 1024;
    [[nodiscard]] QVariant metadataValueForKey(const QString& key) const;
    void setMetadataValue(const QVariant& value, const QString& forKey);
    [[nodiscard]] QVariantMap currentMetadata() const;
    // Changes whenever the metadata may have changed, so readers can cache what they derive from it.
    [[nodiscard]] quint64 metadataGeneration() const { return m_metadataGeneration.load(std::memory_order_acquire); }
    // Reads "metadata"; the error (also logged) tells of a damaged file whose standard values were
    // recovered from the store. A missing file of a new package is no error.
    std::optional<Error> readMetadataFromPackage();
    std::optional<Error> writeMetadataToPackage();
    void updateOrAssignStandardMetadataValues();

    // DatabaseCaches
    void startObservingUserDefaultsForCacheChanges();
    void stopObservingUserDefaultsForCacheChanges();
    void checkAndUpdateDatabaseCaches();
    void forceUpdateDatabaseDateCache();
    void forceUpdateDatabaseNameCache();

    // DatabaseChanges
    void startObservingChanges();
    void stopObservingChanges();
    void managedObjectContextDidChange(const Notification& notification);
    [[nodiscard]] bool updateChangeDates() const { return m_updateChangeDates; }
    void setUpdateChangeDates(bool update) { m_updateChangeDates = update; }
    [[nodiscard]] QSet<QString> fileIdentifiersToDelete() const { return m_fileIdentifiersToDelete; }
    [[nodiscard]] QSet<QString> savedFileIdentifiersToDelete() const { return m_savedFileIdentifiersToDelete; }

    // ObjectCache: at most 64 entries after each addition, oldest out first.
    static constexpr int MaximumCachedObjects = 64;
    void addObjectToCache(const QVariant& object, const QString& forIdentifier);
    [[nodiscard]] QVariant objectFromCacheForIdentifier(const QString& identifier);
    void removeObjectFromCacheForIdentifier(const QString& identifier);
    [[nodiscard]] static QString cgImageRefIdentifierForIdentifier(const QString& identifier);
    void addCGImageRefToCache(const QImage& image, const QString& forIdentifier);
    [[nodiscard]] QImage cgImageRefFromCacheForIdentifier(const QString& identifier);
    void removeCGImageRefFromCacheForIdentifier(const QString& identifier);
    void purgeObjectCacheTillLevel(int count);
    void purgeObjectCache();
    [[nodiscard]] int cachedObjectCount();

private:
    [[nodiscard]] bool packageIsReadOnly() const;
    // Whether another user could change the package: it, its store or metadata is not this user's, or
    // it or the folder holding it is writable by others.
    [[nodiscard]] bool packageIsChangeableByOthers() const;
    // Refuses a package whose store is a link, or that is another user's link; removes links in
    // place of the store's logs; notes every link found for the user.
    std::optional<Error> refuseLinksInPackage();
    std::optional<Error> writeMetadataTo(const QString& path) const;
    QString databasePath() const;
    QString resourcesPath() const;
    // The location of a valid identifier (delegate first), checked to stay inside its folder; empty
    // when the identifier is refused.
    QString pathForFileIdentifier(const QString& identifier, bool forTemporaryFile);
    QString currentPathForFileIdentifier(const QString& identifier);
    void removeObjectFromCacheUnlocked(const QString& identifier);
    void purgeObjectCacheUnlocked(int count);
    bool storeExistsAtPackage() const;
    std::optional<Error> createStoreAtPackage(const std::shared_ptr<const ManagedObjectModel>& model);
    void recordIdentityInStoreMetadata();
    QVariantMap readStoreIdentity() const;
    void rebuildCachesQuietly(const std::function<void()>& rebuild);

    // Field order follows the package controller's documented layout.
    std::unique_ptr<CoreDataSyncedManagedObjectContext> m_managedObjectContext;
    PersistentStore* m_persistantStore = nullptr; // owned by the coordinator
    std::shared_ptr<PersistentStoreCoordinator> m_persistantStoreCoordinator;
    QUrl m_url;
    bool m_isTemporaryURL = false;
    bool m_isReadOnly = false;
    CoreDataPackageControllerDelegateProtocol* m_delegate = nullptr; // not owned
    QSet<QString> m_unsavedFileIdentifiers;
    QUrl m_temporaryResourcesURL;
    mutable QMutex m_filesLock;
    bool m_isObservingDatabaseChanges = false;
    bool m_updateChangeDates = true;
    QSet<QString> m_fileIdentifiersToDelete;
    // Files of deletions already saved, kept while an undo could bring their records back.
    QSet<QString> m_savedFileIdentifiersToDelete;
    bool m_isRegisteredForUserDefaultChanges = false;
    QVariantMap m_currentMetadata;
    mutable QMutex m_metadataLock;
    std::atomic<quint64> m_metadataGeneration{0};
    QStringList m_cachedObjectsIdentifiers;
    QHash<QString, QVariant> m_cachedObjectsIdentifiersDictionary;
    QMutex m_cachedObjectsLock;
    bool m_isCurrentlySaving = false;
    bool m_databaseCommittedInLastSave = false;
    // The package folder's device and inode once it exists; zero before.
    quint64 m_packageDevice = 0;
    quint64 m_packageInode = 0;
    void rememberPackageIdentity();
    QString m_storeOutsidePackagePath; // the folder of a failed "save as" still holding the store

    ObserverToken m_contextChangeObserver;
    std::vector<ObserverToken> m_userDefaultsObservers;
};
