/*
 * Checks the saved list of database packages known to sync, the details read from their metadata,
 * and SyncOrganizer, which keeps ordinary use and synchronisation of a package apart, passes
 * questions to the GUI and unlinks devices. The tests use real packages in a temporary folder,
 * while the list file has a fixed path and is read back by each new list, so the fixture deletes
 * it before and after every test. Failing saves are provoked by a second SQLite connection:
 * refuseDeletions() takes the write lock and allowDeletions() must follow to release it.
 */
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncOrganizer.h"
#include "sync/SyncOrganizerDatabaseInfo.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "foundation/Paths.h"
#include "plist/KeyedArchiver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/time.h>

namespace {

// Runs SQL on a store file from a connection of its own; false when any statement fails.
// Makes every later save fail in the store: another connection holds its write lock, so a save gives up
// once the store's busy time-out has passed. (A trigger would do it faster, but a store holding objects
// it did not make is refused at once.) Readers still read the store.
sqlite3*& lockHolder()
{
    // Returned by reference so that taking and releasing the lock work on the same connection;
    // null means that no lock is held.
    static sqlite3* db = nullptr;
    return db;
}

// Returns false when a lock is already held, the store cannot be opened or the lock is not
// granted. A package is a folder, so the path of the store inside it has to be asked for.
bool refuseDeletions(const QUrl& package)
{
    const QString path = CoreDataPackageController::databaseURLForPackageURL(package).toLocalFile();
    sqlite3*& db = lockHolder();
    if (db || sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write
    // statement and block nobody until then.
    return sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Works on whichever store is locked, whatever URL is passed, and returns false when none is.
bool allowDeletions(const QUrl&)
{
    sqlite3*& db = lockHolder();
    if (!db)
        return false;
    // Nothing was written in the transaction, so rolling it back only gives up the lock and leaves
    // the store as it was.
    const bool ok = sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    // Back to null, or the next refuseDeletions() would think the lock is still held and fail.
    db = nullptr;
    return ok;
}

// Records what the organizer passes on.
struct RecordingGUI : SyncGUIControllerProtocol
{
    void mediatorSyncStart() override { events << QStringLiteral("start"); }
    void mediatorSyncCanceled() override { events << QStringLiteral("canceled"); }
    void mediatorSyncFinished() override { events << QStringLiteral("finished"); }
    void mediatorUpdateDatabases() override { events << QStringLiteral("update"); }
    void mediatorDisplayErrorForUser(const QString& text) override { errors << text; }
    void mediatorDisplaySuccessfulSyncForUser(const QString&) override {}
    void mediatorDisplaySyncStatus(const QString&) override {}
    void mediatorDisplayProgress(double) override {}
    // Answers before it returns, so a test can look at the result right after the call.
    void askUserForAcceptOrDenie(const QString&, AnswerCallback result, const QVariantMap&) override { result(answer); }
    void displayConflict(const QVariantMap&, SyncConflictSolvedProtocol* target) override { conflictTarget = target; }
    void stopDisplayingConflictWithoutSolve() override { events << QStringLiteral("stopConflict"); }
    // A test makes open databases closable by setting closeDatabase. The organizer has to ask here
    // first, because calling the empty function would throw.
    bool respondsToTryToCloseDatabaseAtURL() const override { return bool(closeDatabase); }
    void tryToCloseDatabaseAtURL(const QUrl& url) override { closeDatabase(url); }

    QStringList events;
    QStringList errors;
    // A QVariant because an answer may be a plain bool or a map; unless a test sets it, the
    // question is denied.
    QVariant answer = false;
    SyncConflictSolvedProtocol* conflictTarget = nullptr;
    std::function<void(const QUrl&)> closeDatabase;
};

// Keeps every answer it gets, so that one passed on twice would show.
struct Target : SyncConflictSolvedProtocol
{
    void conflictSolve(const QString& result) override { answers << result; }
    QStringList answers;
};

class KnownDatabases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        // Moved into the fixture's folder before any package is made, so that temporary files made
        // under this root disappear together with it.
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        // The list file lies outside m_dir, so entries from another test would otherwise turn up
        // in the first list built here.
        QFile::remove(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
    }
    void TearDown() override
    {
        QFile::remove(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
        Paths::setTemporaryRootForTesting({});
    }

    // A saved package with the given identifiers in its metadata.
    QString package(const QString& name, const QString& globalID = {})
    {
        const QString path = m_dir.filePath(name);
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        // open(), save() and close() return something that is true on failure, so EXPECT_FALSE
        // means that the step succeeded.
        EXPECT_FALSE(controller.open());
        // Without a globalID the key is not touched, which leaves the package as a newly made one.
        if (!globalID.isEmpty())
            controller.setMetadataValue(globalID, coreDataPackageController_MetadataSyncGlobalDatabaseIDKey);
        EXPECT_FALSE(controller.save());
        EXPECT_FALSE(controller.close());
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(KnownDatabases, addingRecognisesOnlyPackageFoldersAndWritesOnce)
{
    const QString a = package(QStringLiteral("a.gnrpkg"));
    QFile plain(m_dir.filePath(QStringLiteral("plain.gnrpkg")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir().mkpath(m_dir.filePath(QStringLiteral("folder")));

    SyncDatabasesOrganizerMacFileList list;
    // The same package is added by path, by URL and with a trailing slash, and must count once.
    // The next two are turned away: a plain file despite its suffix, and a folder that is no
    // package.
    list.addFileRefWithPath(a);
    list.addFileRefWithNSURL(QUrl::fromLocalFile(a));
    list.addFileRefWithPath(a + QLatin1Char('/'));
    list.addFileRefWithPath(m_dir.filePath(QStringLiteral("plain.gnrpkg")));
    list.addFileRefWithPath(m_dir.filePath(QStringLiteral("folder")));
    EXPECT_EQ(list.allURLs(), QList<QUrl>{QUrl::fromLocalFile(a)});
    // Only the first of the five calls changed the list, so only that one may write the file.
    EXPECT_EQ(list.saveCount(), 1);

    // The file keeps the list for the next launch.
    SyncDatabasesOrganizerMacFileList reread;
    EXPECT_EQ(reread.allURLs(), QList<QUrl>{QUrl::fromLocalFile(a)});
}

TEST_F(KnownDatabases, deletedPackagesArePrunedUnmountedOnesKept)
{
    const QString kept = package(QStringLiteral("kept.gnrpkg"));
    const QString gone = package(QStringLiteral("gone.gnrpkg"));
    // Neither volume is mounted here. From a path alone a missing volume looks like a deleted
    // package, so entries under such mount points must stay in the list.
    const QUrl removable = QUrl::fromLocalFile(QStringLiteral("/media/usb-stick/family.gnrpkg"));
    const QUrl network = QUrl::fromLocalFile(QStringLiteral("/run/media/anna/disk/family.gnrpkg"));
    {
        // A list written by an earlier launch.
        const QVariantList urls{QUrl::fromLocalFile(kept).toString(), removable.toString(),
                                QUrl::fromLocalFile(gone).toString(), network.toString()};
        // Archived by hand, since the adding methods take only package folders and two of these
        // four are not there. The locations are stored as URL strings.
        const auto data = KeyedArchiver::archivedDataWithRootObject(
            QVariantMap{{QStringLiteral("FSRefs"), QVariantList()}, {QStringLiteral("URLs"), urls}});
        QSaveFile file(SyncDatabasesOrganizerMacFileList::fileRefDictPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*data);
        ASSERT_TRUE(file.commit());
    }
    // Deleted before the list is built, so the list first meets this entry as a dead one.
    ASSERT_TRUE(QDir(gone).removeRecursively());

    SyncDatabasesOrganizerMacFileList list;
    // databasesURLs() gives just the packages that can be reached now, here one of four; allURLs()
    // also has the two on absent volumes, in their stored order.
    EXPECT_EQ(list.databasesURLs(), QList<QUrl>{QUrl::fromLocalFile(kept)});
    EXPECT_EQ(list.allURLs(), (QList<QUrl>{QUrl::fromLocalFile(kept), removable, network}));
    // Dropping the dead entry costs one write, however often the list is asked afterwards.
    EXPECT_EQ(list.saveCount(), 1);
    SyncDatabasesOrganizerMacFileList reread;
    EXPECT_EQ(reread.allURLs().size(), 3);
}

TEST_F(KnownDatabases, infosComeFromMetadataAndTheNewestCopyWins)
{
    const QString original = package(QStringLiteral("family.gnrpkg"), QStringLiteral("global-1"));
    const QString other = package(QStringLiteral("other.gnrpkg"), QStringLiteral("global-2"));
    // A copy of the folder: same global identifier.
    const QString copy = m_dir.filePath(QStringLiteral("family copy.gnrpkg"));
    QDir().mkpath(copy);
    // Copying the files takes the metadata along, so both folders claim "global-1", as when a user
    // duplicates a package in a file manager.
    for (const QString& file : QDir(original).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(original).filePath(file), QDir(copy).filePath(file)));

    SyncDatabasesOrganizerMac databases;
    databases.addPathForSyncDatabaseManager(original);
    databases.addPathForSyncDatabaseManager(other);
    databases.addURLForSyncDatabaseManager(QUrl::fromLocalFile(copy));
    ASSERT_EQ(databases.databases().size(), 3);
    const SyncOrganizerDatabaseInfoPtr info = databases.dbInfoAtURL(QUrl::fromLocalFile(original));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("family"));
    EXPECT_FALSE(info->identifier.isEmpty());
    EXPECT_GT(info->sizeInBytes.toLongLong(), 0);
    // The identifier belongs to this copy on this device, unlike the global one, which copies of a
    // database share.
    EXPECT_EQ(databases.deviceDependentDatabaseIDAtURL(QUrl::fromLocalFile(original)), info->identifier);
    EXPECT_EQ(databases.globalDatabaseIDAtURL(QUrl::fromLocalFile(other)), QStringLiteral("global-2"));
    EXPECT_FALSE(info->syncedServerDevice);
    EXPECT_TRUE(info->syncedClientDevices().isEmpty());

    const QList<SyncOrganizerDatabaseInfoPtr> same = databases.dbInfoForGlobalDatabaseID(QStringLiteral("global-1"));
    ASSERT_EQ(same.size(), 2);
    // Matches come in the order in which the packages were added, not by age; picking the newest
    // is left to newestOf().
    EXPECT_EQ(same.at(0)->databaseURL, QUrl::fromLocalFile(original));
    EXPECT_EQ(same.at(1)->databaseURL, QUrl::fromLocalFile(copy));
    EXPECT_TRUE(databases.dbInfoForGlobalDatabaseID(QStringLiteral("none")).isEmpty());
    EXPECT_EQ(databases.getStandardDatabasesURL(), QUrl::fromLocalFile(QStringLiteral("/")));

    // Sets access and modification time of the folder itself. Whole days keep the two copies far
    // enough apart for any file system's time resolution.
    const auto setModified = [](const QString& folder, int daysAgo) {
        const time_t when = time(nullptr) - time_t(daysAgo) * 24 * 3600;
        const struct timeval times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimes(QFile::encodeName(folder).constData(), times), 0);
    };
    // Both directions are tried, because a newestOf() that simply took the first or the last entry
    // would pass one of them.
    for (const auto& [older, newer] : {std::pair{original, copy}, std::pair{copy, original}}) {
        setModified(older, 2);
        setModified(newer, 1);
        // The same info objects serve both rounds although the times change in between, so the age
        // has to be read from disk at the call and not kept in the info.
        EXPECT_EQ(SyncOrganizer::newestOf(same)->databaseURL, QUrl::fromLocalFile(newer));
    }
}

TEST_F(KnownDatabases, linkedDevicesAndTheLinkTest)
{
    SyncOrganizerDatabaseInfo info;
    // With neither a server nor a client device there is no copy to be linked with.
    EXPECT_FALSE(info.isDatabaseLinkedWithLocalDatabaseID(QStringLiteral("c1")));
    auto client = std::make_shared<SyncOrganizerDeviceInfo>();
    client->databaseIDOnDevice = QStringLiteral("c1");
    info.addClientDeviceInfo(client);
    // A client's copy counts even without a server device.
    EXPECT_TRUE(info.isDatabaseLinkedWithLocalDatabaseID(QStringLiteral("c1")));
    EXPECT_FALSE(info.isDatabaseLinkedWithLocalDatabaseID(QString()));
    // Fields that are not set keep their label and are printed empty.
    EXPECT_EQ(client->description(), QStringLiteral("Client: ; DeviceID: ; DatabaseID: c1;"));
}

TEST_F(KnownDatabases, syncModeAndTheRegisterExcludeEachOther)
{
    auto gui = std::make_shared<RecordingGUI>();
    SyncOrganizer organizer(std::make_shared<SyncDatabasesOrganizerMac>(), nullptr, gui);
    const QUrl a = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("a.gnrpkg")));
    const QUrl b = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("b.gnrpkg")));
    ASSERT_TRUE(organizer.enableSyncModeForFileURL(a));
    // The package being synchronised cannot be opened, and sync mode is held for one package at a
    // time, so b is refused although nobody uses it.
    EXPECT_FALSE(organizer.registerDatabaseURLAsInUse(a));
    EXPECT_FALSE(organizer.enableSyncModeForFileURL(b)); // one at a time
    organizer.disableSyncModeForActualFileURL();
    EXPECT_TRUE(organizer.registerDatabaseURLAsInUse(a));

    // Open and not closable: refused. Closable: the GUI controller closes it first.
    EXPECT_FALSE(organizer.canEnableSyncModeForFileURL(a));
    EXPECT_FALSE(organizer.enableSyncModeForFileURL(a));
    // Closing a database ends in taking it off the register. The organizer must look at the
    // register again after this call, or the enabling below would still be refused.
    gui->closeDatabase = [&organizer](const QUrl& url) { organizer.unregisterDatabaseURLAsInUse(url); };
    // The trailing slash must not make it a different package: the organizer finds a in its
    // register and then reports the URL without the slash.
    EXPECT_TRUE(organizer.enableSyncModeForFileURL(QUrl::fromLocalFile(a.toLocalFile() + QLatin1Char('/'))));
    EXPECT_EQ(organizer.currentlySyncingDatabaseURL(), a);

    // Nothing to start with: no service.
    EXPECT_FALSE(organizer.startSyncForDatabase(b, QVariant(QStringLiteral("device"))));
    EXPECT_FALSE(organizer.isSyncInProgress());
}

TEST_F(KnownDatabases, relaysQuestionsAndConflicts)
{
    {
        SyncOrganizer bare(nullptr, nullptr, nullptr);
        QVariant answer;
        // With no GUI to ask, the callback still runs, with a refusal; otherwise the asking side
        // would wait for an answer that never comes.
        bare.askUserForAcceptOrDenie(QStringLiteral("?"), [&](const QVariant& a) { answer = a; }, {});
        EXPECT_EQ(answer, QVariant(false));
    }
    auto gui = std::make_shared<RecordingGUI>();
    SyncOrganizer organizer(nullptr, nullptr, gui);
    // The map must come through whole and not be reduced to yes or no, since it can carry more
    // than the decision.
    gui->answer = QVariantMap{{QStringLiteral("accepted"), true}};
    QVariant answer;
    organizer.askUserForAcceptOrDenie(QStringLiteral("?"), [&](const QVariant& a) { answer = a; }, {});
    EXPECT_EQ(answer.toMap().value(QStringLiteral("accepted")), QVariant(true));

    Target target;
    organizer.displayConflict({}, &target);
    // The GUI is handed the organizer, not the real target. The organizer remembers the target and
    // passes the answer on, which lets it drop the pointer after the first one.
    ASSERT_EQ(gui->conflictTarget, &organizer);
    organizer.conflictSolve(QStringLiteral("Client"));
    organizer.conflictSolve(QStringLiteral("Server")); // the target is released after one answer
    EXPECT_EQ(target.answers, QStringList{QStringLiteral("Client")});
}

// Links the laptop to the package at path as a client, saved.
void linkLaptop(const QString& path)
{
    CoreDataPackageController controller(QUrl::fromLocalFile(path));
    ASSERT_FALSE(controller.open());
    controller.managedObjectContext()->addSyncClientDatabaseID(QStringLiteral("copy-1"), QStringLiteral("laptop"),
                                                               QStringLiteral("Laptop"), QDateTime::currentDateTimeUtc(),
                                                               QStringLiteral("sync-1"));
    // Brings the metadata in line with the client just added. It comes before save() so that both
    // reach the disk together.
    controller.managedObjectContext()->updateMetadataAboutLinkedClients();
    ASSERT_FALSE(controller.save());
    ASSERT_FALSE(controller.close());
}

TEST_F(KnownDatabases, unlinkingAClosedPackageOpensSavesAndClosesIt)
{
    const QString path = package(QStringLiteral("server.gnrpkg"), QStringLiteral("global"));
    // An ASSERT inside linkLaptop() leaves only that function, so the caller has to check for a
    // fatal failure itself.
    ASSERT_NO_FATAL_FAILURE(linkLaptop(path));
    auto databases = std::make_shared<SyncDatabasesOrganizerMac>();
    auto gui = std::make_shared<RecordingGUI>();
    SyncOrganizer organizer(databases, nullptr, gui);
    databases->addPathForSyncDatabaseManager(path);
    ASSERT_EQ(databases->dbInfoAtURL(QUrl::fromLocalFile(path))->syncedClientDevices().size(), 1);
    EXPECT_EQ(databases->dbInfoAtURL(QUrl::fromLocalFile(path))->syncedClientDevices().first()->deviceName, QStringLiteral("Laptop"));

    // A device that is not linked gives false and must leave the laptop's link alone.
    EXPECT_FALSE(organizer.unlinkDevice(QStringLiteral("desktop"), QUrl::fromLocalFile(path)));
    // The device is found by its identifier "laptop", not by the name "Laptop" that is shown to
    // the user.
    EXPECT_TRUE(organizer.unlinkDevice(QStringLiteral("laptop"), QUrl::fromLocalFile(path)));
    EXPECT_TRUE(organizer.databaseURLsInUse().isEmpty()); // closed again
    EXPECT_TRUE(databases->dbInfoAtURL(QUrl::fromLocalFile(path))->syncedClientDevices().isEmpty());
    EXPECT_EQ(gui->events.count(QStringLiteral("update")), 2);
    EXPECT_TRUE(gui->errors.isEmpty());
}

// A save that fails during an unlink is reported and keeps the link: on disk for a package opened for
// the unlink, and in memory too for one the user has open, so that a later save cannot drop it.
TEST_F(KnownDatabases, aFailedSaveDuringAnUnlinkKeepsTheLink)
{
    const QString path = package(QStringLiteral("server.gnrpkg"), QStringLiteral("global"));
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_NO_FATAL_FAILURE(linkLaptop(path));
    auto databases = std::make_shared<SyncDatabasesOrganizerMac>();
    auto gui = std::make_shared<RecordingGUI>();
    SyncOrganizer organizer(databases, nullptr, gui);
    databases->addPathForSyncDatabaseManager(path);
    // Fetches the info anew on each call, so every check sees the state after the latest step and
    // not an older snapshot.
    const auto linkedDevices = [&] { return databases->dbInfoAtURL(url)->syncedClientDevices().size(); };
    ASSERT_EQ(linkedDevices(), 1);
    // Locked only now, because linkLaptop() had to save to the same store.
    ASSERT_TRUE(refuseDeletions(url));

    // Opened for the unlink.
    EXPECT_FALSE(organizer.unlinkDevice(QStringLiteral("laptop"), url));
    EXPECT_EQ(gui->errors.size(), 1);
    EXPECT_TRUE(organizer.databaseURLsInUse().isEmpty());
    EXPECT_EQ(linkedDevices(), 1);

    // Open in the application.
    CoreDataPackageController* open = CoreDataPackageController::getOrCreatePackageControllerForURL(url);
    // This controller is shared by URL, so the organizer's unlink works on the very context the
    // test holds and its effect in memory can be checked.
    ASSERT_NE(open, nullptr);
    ASSERT_FALSE(open->open());
    CoreDataSyncedManagedObjectContext* context = open->managedObjectContext();
    // Logging is switched on so that the failed unlink has this to restore as well;
    // loggingRequired() is checked afterwards.
    ASSERT_FALSE(context->enableSyncLogging());
    ASSERT_NE(context->syncClientWithDatabase(QStringLiteral("copy-1")), nullptr);
    // Taken before the attempt, because an unlink changes the client list in the metadata as well
    // as the client object, and both must be put back.
    const QVariant clientsBefore = open->metadataValueForKey(coreDataPackageController_MetadataSyncClientsKey);
    EXPECT_FALSE(organizer.unlinkDevice(QStringLiteral("laptop"), url));
    EXPECT_EQ(gui->errors.size(), 2);
    // Looked up again instead of reusing an earlier pointer, so the check is on what the context
    // holds after the failure.
    ManagedObject* client = context->syncClientWithDatabase(QStringLiteral("copy-1"));
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->isDeleted());
    EXPECT_EQ(open->metadataValueForKey(coreDataPackageController_MetadataSyncClientsKey), clientsBefore);
    EXPECT_TRUE(context->loggingRequired()) << "the change log still knows the linked copy";
    // The lock has to go before the next save, which would otherwise fail for the same reason as
    // the unlink.
    ASSERT_TRUE(allowDeletions(url));
    ASSERT_FALSE(open->save()) << "a later save keeps the link";
    EXPECT_EQ(linkedDevices(), 1);

    // Once the store takes deletions again the unlink goes through.
    EXPECT_TRUE(organizer.unlinkDevice(QStringLiteral("laptop"), url));
    // The client is gone from the context that was open all along, with no need to reopen the
    // package.
    EXPECT_EQ(context->syncClientWithDatabase(QStringLiteral("copy-1")), nullptr);
    // Still the two errors from before: the successful unlink adds none.
    EXPECT_EQ(gui->errors.size(), 2);
    EXPECT_FALSE(open->close());
    // Comes after close() and is the last use of open; neither it nor context may be touched
    // afterwards.
    CoreDataPackageController::removePackageController(open);
    // Asked with the package closed again, so the zero comes from what was saved and not from the
    // open context.
    EXPECT_EQ(linkedDevices(), 0);
}

} // namespace
