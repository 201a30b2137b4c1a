// A package under a full disk, a killed program and files that are not ours: every save either
// finishes or leaves the old state, and no failure is reported as success.
#include "model/CoreDataPackageController.h"
#include "gedcom/GedcomExporter.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"

#include "PackageTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using PackageSafetyTest = PackageTest;

// Exit code by which a child says that the machine does not allow the setup, for example for lack
// of the right to mount. It differs from the scenarios' own failure codes, so a caller can fall
// back to another way instead of failing.
constexpr int kCannotSetUp = 77;

// Runs `body` in a child process and answers its exit code (128 + the signal when it was killed).
int runInChild(const std::function<int()>& body)
{
    // Output still buffered at the fork would exist in both processes and be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(300); // a child that hangs ends instead of holding up the suite
        // Stays 1 when the body throws, so an exception counts as a failure and does not unwind
        // into the test framework's copy in the child.
        int code = 1;
        try {
            code = body();
        } catch (...) {
        }
        std::fflush(nullptr);
        // Leaves without running exit handlers or static destructors, which belong to the parent's
        // copy of the test program.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) gives 137, and one ended by the alarm (SIGALRM, 14) gives 142.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file system layer under SQLite that kills the process just before its n-th change to a file
// (write, truncation, sync or deletion), for killing a run at every write in turn.
namespace KillingVfs {

// The VFS that was the default before install(). All real work is passed on to it.
sqlite3_vfs* g_real = nullptr;
// Static because SQLite keeps the pointer it is given at registration and does not copy the
// structure.
sqlite3_vfs g_vfs;
// Number of changes still let through before the kill; a negative value turns the kill off.
int g_left = -1;

// The handle SQLite sees. SQLite allocates it with the size given in szOsFile, and it points to a
// second handle that belongs to the real VFS.
struct File
{
    // Has to be the first member: SQLite passes a pointer to it, and real() casts that pointer
    // back to File.
    sqlite3_file base;
    // Allocated in xOpen and freed in xClose, or in xOpen itself when the real open fails.
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f)->real;
}

void change()
{
    // Tests the old value and then counts down. With 2, the first change sees 2 and the second
    // sees 1, so both pass; the third sees 0 and the process dies before that change is made. With
    // 0 the very first change kills.
    if (g_left >= 0 && g_left-- == 0)
        raise(SIGKILL);
}

// The entries are matched by position, so their order has to follow sqlite3_io_methods. Version 3
// makes the shared-memory and the fetch entries count as present. Each one swaps in the real
// handle; only write, truncate and sync go through change() first.
const sqlite3_io_methods g_methods = {
    3,
    [](sqlite3_file* f) {
        // The result is kept because the real handle's memory is released before returning. SQLite
        // frees the outer File itself.
        const int rc = real(f)->pMethods->xClose(real(f));
        sqlite3_free(real(f));
        return rc;
    },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        change();
        return real(f)->pMethods->xWrite(real(f), b, n, o);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
        change();
        return real(f)->pMethods->xTruncate(real(f), size);
    },
    [](sqlite3_file* f, int flags) {
        change();
        return real(f)->pMethods->xSync(real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
    [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); },
    [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); },
    [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
    [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
    [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    [](sqlite3_file* f, int pg, int size, int extend, void volatile** out) {
        // The shared-memory calls are passed on uncounted, so updates of the log's index in mapped
        // memory are not kill points.
        return real(f)->pMethods->xShmMap(real(f), pg, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); },
    [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
    [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return real(f)->pMethods->xFetch(real(f), o, n, out); },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
};

// Makes the layer the default for every later open; the process dies before its `killAt`-th change.
void install(int killAt)
{
    // Has to be looked up before the layer is registered as the default. Afterwards this call
    // would return the layer itself, and every call would end up in an endless recursion.
    g_real = sqlite3_vfs_find(nullptr);
    // Starts from a copy, so functions not replaced below, such as those for time, randomness and
    // file access checks, keep working with the real VFS's data.
    g_vfs = *g_real;
    g_vfs.zName = "killing";
    // Tells SQLite how much memory to provide for each handle. The real VFS needs its own size,
    // which xOpen allocates separately.
    g_vfs.szOsFile = sizeof(File);
    g_vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* f = reinterpret_cast<File*>(file);
        // SQLite calls xClose after a failed open only if pMethods is set. It stays null until the
        // real file is open, so a failure never leads into our table with an unusable real handle.
        f->base.pMethods = nullptr;
        f->real = static_cast<sqlite3_file*>(sqlite3_malloc(g_real->szOsFile));
        if (!f->real)
            return SQLITE_NOMEM;
        // Zeroed so that pMethods reads as null if the real open gives up before setting it.
        std::memset(f->real, 0, size_t(g_real->szOsFile));
        const int rc = g_real->xOpen(g_real, name, f->real, flags, outFlags);
        // A failed open may still have set pMethods, and then the real handle has to be closed
        // before its memory is freed. An open that reports success without methods is turned into
        // SQLITE_CANTOPEN.
        if (rc != SQLITE_OK || !f->real->pMethods) {
            if (f->real->pMethods)
                f->real->pMethods->xClose(f->real);
            sqlite3_free(f->real);
            return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
        }
        f->base.pMethods = &g_methods;
        return SQLITE_OK;
    };
    // Deletions count as changes too: with a rollback journal, deleting the journal is the step
    // that commits a transaction.
    g_vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
        change();
        return g_real->xDelete(g_real, name, syncDir);
    };
    // Set before registration, so the count covers every change made through the layer. Because
    // this runs in a child, the parent's SQLite keeps its normal default.
    g_left = killAt;
    sqlite3_vfs_register(&g_vfs, 1);
}

} // namespace KillingVfs

// The last names of every person of the package, sorted; "<error>" when it does not open.
QStringList lastNamesIn(const QUrl& url)
{
    // Uses a controller of its own, so the names come from the disk. A failed open becomes a
    // one-element list with the error text, which matches no expected list of names and shows the
    // reason in the test output.
    CoreDataPackageController controller(url);
    if (const auto error = controller.open())
        return {QStringLiteral("<error> ") + error->toString()};
    QStringList names;
    for (ManagedObject* person : controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        names.append(person->value(QStringLiteral("lastName")).toString());
    // The fetch asks for no order. Sorting makes the result comparable with lists built by
    // repeated().
    names.sort();
    (void)controller.close();
    return names;
}

// Only inserts into the context; the caller has to save. A filler above 0 gives each person a
// first name of that many characters, which is how the tests make a change too big for the room
// they leave: 400 persons with 5000 each come to 2,000,000 characters.
void addPersons(CoreDataPackageController& controller, int count, const QString& lastName, int filler = 0)
{
    for (int i = 0; i < count; ++i) {
        ManagedObject* person = controller.managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
        person->setValue(lastName, QStringLiteral("lastName"));
        if (filler > 0)
            person->setValue(QString(filler, QLatin1Char('a' + i % 26)), QStringLiteral("firstName"));
    }
}

bool makePackage(const QUrl& url, int persons, const QString& lastName)
{
    CoreDataPackageController controller(url);
    if (controller.open())
        return false;
    addPersons(controller, persons, lastName);
    // The order matters: the package is closed only after a save that worked, and the answer is
    // true only when both did.
    return !controller.save() && !controller.close();
}

// Expected value for lastNamesIn. Lists joined from several names have to be in sorted order, such
// as "New" before "Old".
QStringList repeated(const QString& name, int count)
{
    return QStringList(count, name);
}

// A private tmpfs of `bytes` at `folder`, seen by this process only (run it in a child).
bool mountPrivateTmpfs(const QString& folder, qint64 bytes)
{
    // The process gets its own mount table, and everything in it is made private so that the mount
    // below does not spread back to the rest of the system. Without the needed rights this fails
    // and the caller reports kCannotSetUp. The mount goes away with the child.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

bool resizeTmpfs(const QString& folder, qint64 bytes)
{
    // A remount changes only the limit; the files already in the tmpfs stay.
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
}

qint64 usedBytes(const QString& folder)
{
    struct statvfs info {};
    if (statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    // Blocks in use times the size of a block, so free space reserved for root does not count as
    // used. A failed query gives -1 instead.
    return qint64(info.f_blocks - info.f_bfree) * qint64(info.f_frsize);
}

// Writes of files past `bytes` fail with EFBIG instead of killing the process.
void limitFileSize(qint64 bytes)
{
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // that the code under test has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed, so it can be raised again later. A negative value puts it
    // back to the hard limit.
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Turns a check into the child's exit code, 0 or 1, and prints what was seen on failure. The list
// is cut to 300 characters because some hold hundreds of names.
int report(bool ok, const char* what, const QStringList& seen = {})
{
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(seen.join(u' ').left(300)));
    return ok ? 0 : 1;
}

// A "save as" that fails for lack of space, room made again, a save and a reopen: every change is
// there.
int failedSaveAsScenario(const QString& folder, bool useTmpfs)
{
    // The scenario works inside the new mount from here on, so the old package is made after it.
    if (useTmpfs && !mountPrivateTmpfs(folder, 64 << 20))
        return kCannotSetUp;
    const QUrl oldURL = QUrl::fromLocalFile(folder + QStringLiteral("/family.gnrpkg"));
    const QUrl newURL = QUrl::fromLocalFile(folder + QStringLiteral("/copy.gnrpkg"));
    if (!makePackage(oldURL, 5, QStringLiteral("Old")))
        return report(false, "old package");

    CoreDataPackageController controller(oldURL);
    if (controller.open())
        return report(false, "open");
    // Room for a second copy of the package, not for two megabytes of new records.
    const qint64 storeSize = QFileInfo(controller.databaseURL().toLocalFile()).size();
    if (useTmpfs) {
        // Twice what is in use plus 262,144 bytes. With 1 MiB in use the limit becomes 2.25 MiB,
        // enough for a plain copy but not for the new records.
        if (!resizeTmpfs(folder, usedBytes(folder) * 2 + (256 << 10)))
            return kCannotSetUp;
    } else {
        // This limit applies to each file and not to the disk as a whole, so it is measured from
        // the size of the store file alone.
        limitFileSize(storeSize + (256 << 10));
    }
    addPersons(controller, 400, QStringLiteral("New"), 5000);

    const auto saveAs = controller.moveToURLAndSave(newURL, false);
    if (!saveAs)
        return report(false, "the save as should have failed for lack of space");
    // The document has to stay at its old URL, since the next save writes to wherever the
    // controller points.
    if (controller.url() != oldURL)
        return report(false, "the failed save as moved the document");
    // The user makes room and saves again: every change since the failed save as must reach the disk.
    if (useTmpfs ? !resizeTmpfs(folder, 64 << 20) : (limitFileSize(-1), false))
        return kCannotSetUp;
    // The 400 new records have to count as unsaved still. If the failed attempt had marked them as
    // written, this save would report success without storing them, and the reopen below would
    // show only the 5 old ones.
    const auto saved = controller.save();
    if (saved)
        return report(false, "the save after the failed save as failed", {saved->toString()});
    (void)controller.close();

    const QStringList names = lastNamesIn(oldURL);
    // 405 names are expected, the 400 new ones first because the list is sorted.
    if (int code = report(names == repeated(QStringLiteral("New"), 400) + repeated(QStringLiteral("Old"), 5),
                          "saved changes are missing", names))
        return code;
    return report(!QFileInfo::exists(newURL.toLocalFile()), "the failed copy stayed behind");
}

TEST_F(PackageSafetyTest, failedSaveAsOnAFullDiskLosesNothingOnceThereIsRoom)
{
    const QString folder = path(QStringLiteral("disk"));
    // The folder has to exist beforehand because it serves as the mount point.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Runs in a child because the mount and the file-size limit affect the whole process. A second
    // attempt starts in a fresh child, without anything set by the first.
    int code = runInChild([&] { return failedSaveAsScenario(folder, true); });
    if (code == kCannotSetUp) // no right to mount here: a file-size limit stands in for the full disk
        code = runInChild([&] { return failedSaveAsScenario(folder, false); });
    EXPECT_EQ(code, 0);
}

TEST_F(PackageSafetyTest, replacingAnExistingPackageOnAFullDiskKeepsIt)
{
    const QUrl source = packageURL(QStringLiteral("source"));
    const QUrl target = packageURL(QStringLiteral("target"));
    ASSERT_TRUE(makePackage(target, 3, QStringLiteral("Target")));
    {
        CoreDataPackageController controller(source);
        ASSERT_FALSE(controller.open());
        // 300 first names of 4000 characters make 1,200,000 characters, far more than the room
        // left above the small target's store.
        addPersons(controller, 300, QStringLiteral("Source"), 4000);
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
    }
    const qint64 targetStore = QFileInfo(CoreDataPackageController::databaseURLForPackageURL(target).toLocalFile()).size();

    // Both ways of writing over a package: a copy of a closed one and a "save as" of an open one.
    for (const bool saveAs : {false, true}) {
        // The child answers 0 when the write fails as it should, 2 when the source does not open
        // and 3 when the write wrongly reports success.
        const int code = runInChild([&] {
            CoreDataPackageController controller(source);
            // "Save as" needs an open controller while the copy starts from a closed one, so the
            // source is opened only in the first case.
            if (saveAs && controller.open())
                return 2;
            // Set after opening, so the limit hits only the copy or the "save as". It ends with
            // the child and does not affect the checks in the parent.
            limitFileSize(targetStore + (64 << 10));
            const auto error = saveAs ? controller.moveToURLAndSave(target, false) : controller.copyToURL(target, true);
            return error ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << "saveAs " << saveAs;
        // The three old persons have to be readable still, so the target must not be given up
        // before its replacement is complete.
        EXPECT_EQ(lastNamesIn(target), repeated(QStringLiteral("Target"), 3)) << "saveAs " << saveAs;
        // No half-written or set-aside package may be left beside the two. The "tmp" folder is
        // part of the expected contents.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("source.gnrpkg"), QStringLiteral("target.gnrpkg"), QStringLiteral("tmp")}))
            << "saveAs " << saveAs;
    }
    // With room, the copy replaces the target.
    CoreDataPackageController controller(source);
    // The limit was set only in the children, so here the same copy has all the room it needs.
    ASSERT_FALSE(controller.copyToURL(target, true));
    EXPECT_EQ(lastNamesIn(target), repeated(QStringLiteral("Source"), 300));
}

TEST_F(PackageSafetyTest, copyAfterAKilledSessionHoldsTheLastSave)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    ASSERT_TRUE(makePackage(url, 2, QStringLiteral("Before")));
    // Saved, then killed before it could close: the save lives in the write-ahead log.
    const int code = runInChild([&] {
        CoreDataPackageController controller(url);
        if (controller.open())
            return 2;
        addPersons(controller, 3, QStringLiteral("After"));
        if (controller.save())
            return 3;
        // SIGKILL runs no destructors, so the controller gets no chance to close the store and
        // fold the log into it.
        raise(SIGKILL);
        return 4;
    });
    ASSERT_EQ(code, 128 + SIGKILL);
    // Makes sure the scenario is the intended one. With an empty log the save would already be in
    // the main file, and the copy would pass without showing anything.
    ASSERT_GT(QFileInfo(CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile() + QStringLiteral("-wal")).size(), 0);

    const QUrl copy = packageURL(QStringLiteral("copy"));
    CoreDataPackageController controller(url);
    // Copying the main store file alone would lose the three "After" persons; the copy has to
    // include what the log holds.
    ASSERT_FALSE(controller.copyToURL(copy, true));
    const QStringList expected = repeated(QStringLiteral("After"), 3) + repeated(QStringLiteral("Before"), 2);
    EXPECT_EQ(lastNamesIn(copy), expected);
    // The source must still hold the last save too, so making the copy may not throw its log away.
    EXPECT_EQ(lastNamesIn(url), expected);
}

TEST_F(PackageSafetyTest, packageKilledBeforeItsFirstSaveOpens)
{
    // Three states without a metadata file: what open() alone leaves behind, a store file of zero
    // bytes, and a store with its tables but no recorded metadata.
    enum class Damage { KilledAfterOpen, EmptyStoreFile, StoreWithoutRecordedVersion };
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {{"killed after open", Damage::KilledAfterOpen},
                 {"empty store file", Damage::EmptyStoreFile},
                 {"store without recorded version", Damage::StoreWithoutRecordedVersion}};
    for (const auto& c : cases) {
        // Each case gets its own package, for example "killed-after-open", so no case sees what
        // another left.
        const QUrl url = packageURL(QString::fromLatin1(c.name).replace(u' ', u'-'));
        const QString database = CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile();
        switch (c.damage) {
        case Damage::KilledAfterOpen:
            ASSERT_EQ(runInChild([&] {
                          CoreDataPackageController controller(url);
                          if (controller.open())
                              return 2;
                          // These persons are never saved, so they must not turn up in the final
                          // list, which expects "Later" alone.
                          addPersons(controller, 3, QStringLiteral("Unsaved"));
                          raise(SIGKILL);
                          return 3;
                      }),
                      128 + SIGKILL);
            break;
        case Damage::EmptyStoreFile:
            ASSERT_TRUE(QDir().mkpath(url.toLocalFile()));
            // SQLite takes a file of zero bytes for a valid empty database, so opening has to
            // build the tables in it.
            ASSERT_TRUE(writeFile(database, {}));
            break;
        case Damage::StoreWithoutRecordedVersion: {
            ASSERT_TRUE(makePackage(url, 0, {}));
            ASSERT_TRUE(QFile::remove(CoreDataPackageController::metadataURLForPackageURL(url).toLocalFile()));
            // What a store of our schema looked like before its first save recorded the version.
            sqlite3* db = nullptr;
            // Goes to the file directly with SQLite, after makePackage has closed its controller,
            // because the state wanted here is one that a normal save does not leave.
            ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "UPDATE gnr_store SET metadata = NULL", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            break;
        }
        }
        // Checks the precondition shared by all three cases, so that none of them opens with the
        // help of a metadata file.
        ASSERT_FALSE(QFileInfo::exists(CoreDataPackageController::metadataURLForPackageURL(url).toLocalFile())) << c.name;
        CoreDataPackageController controller(url);
        const auto error = controller.open();
        ASSERT_FALSE(error) << c.name << ": " << error->toString().toStdString();
        // With no metadata file to read it from, the version has to be supplied by open() itself.
        EXPECT_EQ(controller.metadataValueForKey(coreDataPackageController_MetadataDatabaseVersion).toInt(), 12) << c.name;
        addPersons(controller, 1, QStringLiteral("Later"));
        EXPECT_FALSE(controller.save()) << c.name;
        ASSERT_FALSE(controller.close());
        EXPECT_EQ(lastNamesIn(url), QStringList{QStringLiteral("Later")}) << c.name;
    }
}

TEST_F(PackageSafetyTest, creationKilledAtAnyWriteLeavesNoStoreOrOneThatOpens)
{
    int killed = 0;
    // Each round kills one change later, in a new package. If creation makes 30 changes, rounds 0
    // to 29 are killed, round 30 runs through and ends the loop with 30 kills. The 5000 only
    // bounds a creation that never finishes.
    for (int at = 0; at < 5000; ++at) {
        const QUrl url = packageURL(QStringLiteral("new-%1").arg(at));
        const int code = runInChild([&] {
            // Has to come before the open, because only files opened afterwards go through the
            // layer.
            KillingVfs::install(at);
            CoreDataPackageController controller(url);
            return controller.open() ? 2 : 0;
        });
        if (code == 0)
            break; // the creation ran through without reaching write `at`
        ASSERT_EQ(code, 128 + SIGKILL) << "write " << at;
        ++killed;
        CoreDataPackageController controller(url);
        // The parent never installed the layer, so this open runs on the normal VFS and has to
        // cope with whatever the killed child left.
        const auto error = controller.open();
        ASSERT_FALSE(error) << "killed at write " << at << ": " << error->toString().toStdString();
        EXPECT_EQ(controller.metadataValueForKey(coreDataPackageController_MetadataDatabaseVersion).toInt(), 12);
        if (at % 8 == 0) {
            // Now and then the reopened package also keeps what is saved into it.
            addPersons(controller, 1, QStringLiteral("Later"));
            ASSERT_FALSE(controller.save()) << "write " << at;
            ASSERT_FALSE(controller.close());
            ASSERT_EQ(lastNamesIn(url), QStringList{QStringLiteral("Later")}) << "write " << at;
        }
    }
    RecordProperty("killPoints", killed);
    // Guards the test itself: if the store bypassed the layer, the first round would already run
    // through, and the loop would end without a single kill.
    EXPECT_GT(killed, 10);
}

TEST_F(PackageSafetyTest, foreignSQLiteFilesAreRefusedUntouched)
{
    // keepLog tells whether a write-ahead log has to be left beside the store once the setup
    // connection is closed.
    const struct {
        const char* name;
        const char* sql;
        bool keepLog;
    } cases[] = {
        {"database with a write-ahead log", "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);", true},
        {"empty database with an application id", "PRAGMA application_id=1196310860;", false},
        {"database in log mode, log folded in", "PRAGMA journal_mode=WAL; CREATE TABLE t(x);", false},
    };
    for (const auto& c : cases) {
        const QUrl url = packageURL(QString::fromLatin1(c.name).replace(u' ', u'-'));
        ASSERT_TRUE(QDir().mkpath(url.toLocalFile()));
        // With a metadata file of ours beside it, only the store itself can tell the file is foreign.
        ASSERT_FALSE(CoreDataPackageController(url).writeMetadataToPackage());
        const QString database = CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
        // The last connection to close normally folds the log into the database and deletes it.
        // This setting keeps the log, so the case starts with data that exists only there.
        if (c.keepLog)
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.name;
        sqlite3_close(db);
        const QByteArray before = readFile(database);
        const QByteArray logBefore = readFile(database + QStringLiteral("-wal"));
        ASSERT_FALSE(before.isEmpty()) << c.name;
        // Confirms that the setup gave the wanted state: a log with content in the first case and
        // none in the other two.
        ASSERT_EQ(!logBefore.isEmpty(), c.keepLog) << c.name;

        // Hidden entries are included, so any file that the refused open leaves in the folder
        // shows up in the comparison.
        const QStringList entriesBefore = QDir(url.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        CoreDataPackageController controller(url);
        // The refusal has to come before SQLite works on the file in the normal way, since using a
        // database in log mode can create a log and a shared-memory file or fold the log in.
        EXPECT_TRUE(controller.open()) << c.name;
        EXPECT_FALSE(controller.isCurrentlyOpen()) << c.name;
        EXPECT_EQ(readFile(database), before) << c.name;
        EXPECT_EQ(readFile(database + QStringLiteral("-wal")), logBefore) << c.name;
        // No log, shared-memory file or resources folder appears beside it.
        EXPECT_EQ(QDir(url.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entriesBefore)
            << c.name;
    }
}

TEST_F(PackageSafetyTest, linkPlantedForACategoryFolderDoesNotCostAFile)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    const QString picture = controller.addFileWithData("PICTURE", QStringLiteral("jpg"), 0);
    // A file of another category, to show that the planted link does not affect files that go
    // elsewhere.
    const QString sound = controller.addFileWithData("SOUND", QStringLiteral("mp3"), 2);
    addPersons(controller, 1, QStringLiteral("Berg"));
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // Planted after the files were added and before the save, so the save meets it when it needs
    // the folder for the picture.
    ASSERT_TRUE(QFile::link(outside, controller.resourcesURL().toLocalFile() + QStringLiteral("/pictures")));

    const auto error = controller.save();
    EXPECT_FALSE(error) << error->toString().toStdString();
    EXPECT_TRUE(controller.unsavedFileIdentifiers().isEmpty());
    // Nothing may be written through the link. The save has to replace it with a real folder, and
    // the picture still has to arrive there.
    EXPECT_TRUE(QDir(outside).isEmpty());
    const QString pictures = controller.resourcesURL().toLocalFile() + QStringLiteral("/pictures");
    EXPECT_FALSE(QFileInfo(pictures).isSymLink());
    ASSERT_FALSE(controller.close());
    EXPECT_EQ(readFile(CoreDataPackageController::urlForFileIdentifier(picture, url).toLocalFile()), QByteArray("PICTURE"));
    EXPECT_EQ(readFile(CoreDataPackageController::urlForFileIdentifier(sound, url).toLocalFile()), QByteArray("SOUND"));
    EXPECT_EQ(lastNamesIn(url), QStringList{QStringLiteral("Berg")});
}

// A package unpacked with "resources -> ../.." reads and writes nothing outside itself: the link
// is never followed, and the save puts a folder of the package's own in its place.
TEST_F(PackageSafetyTest, linkedResourcesFolderIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home/Documents"))));
    const QUrl url = packageURL(QStringLiteral("home/Documents/family"));
    {
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        addPersons(controller, 1, QStringLiteral("Berg"));
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
    }
    const QString resources = CoreDataPackageController::resourcesURLForPackageURL(url).toLocalFile();
    ASSERT_TRUE(QDir(resources).removeRecursively());
    // A relative link starts from the folder that holds it, here the package. The first ".." is
    // Documents and the second is home, so the resources folder would stand for the whole of home.
    ASSERT_TRUE(QFile::link(QStringLiteral("../.."), resources));
    // Canonical paths on both sides, so the prefix test below still matches when the temporary
    // folder is itself reached through a link.
    const QString home = QDir(path(QStringLiteral("home"))).canonicalPath();
    // The closing slash keeps a neighbour whose name merely begins like the package's from being
    // taken for part of it.
    const QString package = QFileInfo(url.toLocalFile()).canonicalFilePath() + u'/';
    const auto filesIn = [&package](const QString& folder) {
        QStringList files;
        // Without the flag to follow links the iterator does not enter the linked resources
        // folder, which would lead it back to home.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString file = it.next(); !file.startsWith(package))
                files.append(file); // the package's own files aside
        files.sort();
        return files;
    };
    // Something of the user's that a package's identifier could name.
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/pictures")));
    // Through the link, the identifier "pictures/private.jpg" would name exactly this file.
    ASSERT_TRUE(writeFile(home + QStringLiteral("/pictures/private.jpg"), "PRIVATE"));
    const QStringList before = filesIn(home);

    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    // Reading, resolving and listing each have to stop at the link: no data, an empty URL and no
    // identifiers.
    EXPECT_TRUE(controller.dataForFileIdentifier(QStringLiteral("pictures/private.jpg")).isNull());
    EXPECT_TRUE(CoreDataPackageController::urlForFileIdentifier(QStringLiteral("pictures/private.jpg"), url).isEmpty());
    EXPECT_TRUE(CoreDataPackageController::allFileIdentifiersForPackageAtURL(url).isEmpty());
    const QString picture = controller.addFileWithData("NEW PICTURE", QStringLiteral("jpg"), 0);
    ASSERT_FALSE(picture.isEmpty());
    addPersons(controller, 1, QStringLiteral("Lund"));
    // The comparison has to be false, which means that the removal returned an error and did not
    // delete the user's file.
    EXPECT_FALSE(controller.removeFileForIdentifier(QStringLiteral("pictures/private.jpg")) == std::nullopt);
    const auto error = controller.save();
    ASSERT_FALSE(error) << error->toString().toStdString();
    EXPECT_FALSE(QFileInfo(resources).isSymLink());
    EXPECT_EQ(controller.dataForFileIdentifier(picture), QByteArray("NEW PICTURE"));
    ASSERT_FALSE(controller.close());
    // The same files as before outside the package, so nothing was added or removed there; the
    // next check covers the contents.
    EXPECT_EQ(filesIn(home), before);
    EXPECT_EQ(readFile(home + QStringLiteral("/pictures/private.jpg")), QByteArray("PRIVATE"));
    // "Berg" comes from the first save and "Lund" from the one that replaced the link, so the
    // records are complete in spite of it.
    EXPECT_EQ(lastNamesIn(url), (QStringList{QStringLiteral("Berg"), QStringLiteral("Lund")}));
}

// A file the save cannot place is named in the error; the records and the other files are saved.
class RefusingDelegate : public CoreDataPackageControllerDelegateProtocol
{
public:
    // Answers where the file of an identifier lies. An empty URL for the refused one leaves the
    // save without a place for it.
    QUrl packageController(CoreDataPackageController*, const QString& identifier) override
    {
        if (identifier == refused)
            return {};
        return QUrl::fromLocalFile(folder + QLatin1Char('/') + identifier);
    }
    QString refused;
    QString folder;
};

TEST_F(PackageSafetyTest, fileThatCannotBeSavedIsReportedAndTheRestIsSaved)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    const QString kept = controller.addFileWithData("KEPT", QStringLiteral("jpg"), 0);
    const QString lost = controller.addFileWithData("LOST", QStringLiteral("jpg"), 0);
    addPersons(controller, 2, QStringLiteral("Berg"));
    // From here on the files are where the delegate says: the one it refuses has no place.
    RefusingDelegate delegate;
    delegate.refused = lost;
    // Points at the controller's own temporary resources folder, so the kept file still has a
    // usable path and only the lost one has none.
    delegate.folder = controller.temporaryResourcesURL().toLocalFile();
    controller.setDelegate(&delegate);

    const auto error = controller.save();
    // An error here does not mean that nothing was saved: it reports the one file, while the
    // checks below require the rest to be on disk.
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription().contains(lost)) << error->localizedDescription().toStdString();
    EXPECT_EQ(error->userInfo().value(QStringLiteral("RefusedFiles")).toStringList(), QStringList{lost});
    EXPECT_FALSE(controller.unsavedFileIdentifiers().contains(kept));
    // The delegate is declared after the controller and is therefore destroyed first. Detaching it
    // keeps the controller from holding a pointer to a dead object.
    controller.setDelegate(nullptr);
    ASSERT_FALSE(controller.close());
    EXPECT_EQ(lastNamesIn(url), repeated(QStringLiteral("Berg"), 2));
    EXPECT_TRUE(QFileInfo::exists(CoreDataPackageController::metadataURLForPackageURL(url).toLocalFile()));
}

// A child saving a large change is killed at random moments; every reopen shows exactly the state
// before that save or the state after it.
TEST_F(PackageSafetyTest, killedAtAnyMomentOfASaveReopensAsTheOldOrTheNewState)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    constexpr int kStart = 50;
    constexpr int kAdded = 1000;
    ASSERT_TRUE(makePackage(url, kStart, QStringLiteral("run-start")));

    // Name and count together describe the state last known to be on disk, which each run is
    // compared with.
    QString currentName = QStringLiteral("run-start");
    int currentCount = kStart;
    // Renames every person and adds many, in one save.
    const auto saveRun = [&](const QString& name) {
        // Runs in a child. Giving every person the run's name makes a half-applied save visible:
        // old and new names would be mixed, or the count would not fit.
        CoreDataPackageController controller(url);
        if (controller.open())
            return 2;
        for (ManagedObject* person : controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            person->setValue(name, QStringLiteral("lastName"));
        addPersons(controller, kAdded, name, 100);
        if (controller.save())
            return 3;
        (void)controller.close();
        return 0;
    };

    // One undisturbed run tells how long a run takes.
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(runInChild([&] { return saveRun(QStringLiteral("run-calibration")); }), 0);
    // At least 20 ms, so that the delays drawn below are spread over a usable range even on a fast
    // machine.
    const qint64 runMs = std::max<qint64>(timer.elapsed(), 20);
    currentName = QStringLiteral("run-calibration");
    currentCount += kAdded;

    // A fixed seed repeats the same random sequence, though the moments still shift with the
    // measured time.
    std::mt19937 random(20261212);
    // In microseconds: a run of 200 ms gives delays from 0 to 200,000, so kills can fall anywhere
    // from the start of the child to about its end.
    std::uniform_int_distribution<qint64> delay(0, runMs * 1000);
    int killedMidway = 0;
    for (int run = 0; run < 20; ++run) {
        const QString name = QStringLiteral("run-%1").arg(run);
        std::fflush(nullptr);
        // Forks here and not through runInChild, which waits for the child to end and would leave
        // no moment to kill it.
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(300);
            _exit(saveRun(name));
        }
        usleep(useconds_t(delay(random)));
        // A child that has already ended keeps its process number until waitpid collects it, so
        // the signal cannot reach another process.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        killedMidway += finished ? 0 : 1;

        const QStringList names = lastNamesIn(url);
        // In run 0, before is 1050 times "run-calibration" (50 + 1000) and after is 2050 times
        // "run-0".
        const QStringList before = repeated(currentName, currentCount);
        const QStringList after = repeated(name, currentCount + kAdded);
        if (finished) {
            ASSERT_EQ(names, after) << "run " << run << " finished";
        } else {
            ASSERT_TRUE(names == before || names == after)
                << "run " << run << ": " << names.size() << " persons, first " << names.value(0).toStdString()
                << ", last " << names.value(names.size() - 1).toStdString();
        }
        // A killed run may have committed its save before it died. The next run then starts from
        // the new state, so the record of it has to move on here too.
        if (names == after) {
            currentName = name;
            currentCount += kAdded;
        }
    }
    // If nearly all runs had finished before the signal, the test would say little about
    // interrupted saves.
    EXPECT_GT(killedMidway, 5);
}

// The package at `url` bound read-only onto itself, seen by this process only (run it in a child).
bool mountReadOnly(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // The steps stop at the first failure. Making the folder read-only takes a second call because
    // Linux ignores MS_RDONLY when a bind mount is first made.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0
        && mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

QStringList entriesBelow(const QString& folder)
{
    QStringList found;
    // Includes hidden and system entries at every depth. It compares names only, so it finds files
    // that were added or removed, not changed contents.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

// Opens the package that cannot be written: it reads, exports and refuses to save, writing nothing.
int readOnlyPackageScenario(const QUrl& url, const QString& exportPath)
{
    const QStringList before = entriesBelow(url.toLocalFile());
    {
        // The scope ends the controller before the final listing, so anything left behind by
        // closing it is noticed as well.
        CoreDataPackageController controller(url);
        if (const auto error = controller.open()) {
            std::fprintf(stderr, "open: %s\n", qUtf8Printable(error->toString()));
            return 10;
        }
        // Opening has to succeed and also tell that the package is read-only. Each step has its
        // own exit code, so the number alone shows where the scenario stopped.
        if (!controller.isReadOnly())
            return 11;
        QStringList names;
        for (ManagedObject* person : controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            names.append(person->value(QStringLiteral("lastName")).toString());
        names.sort();
        if (names != repeated(QStringLiteral("Kept"), 3))
            return 12;
        GedcomExporter exporter(exportPath, controller.managedObjectContext());
        if (exporter.exportGedcom())
            return 13;
        QFile exported(exportPath);
        // GEDCOM writes a surname between slashes, so this finds the name as a surname and not
        // just anywhere in the text.
        if (!exported.open(QIODevice::ReadOnly) || !exported.readAll().contains("/Kept/"))
            return 14;
        // Changes in memory are still allowed; it is the save that has to refuse them.
        addPersons(controller, 1, QStringLiteral("Unsaveable"));
        const auto refused = controller.save();
        if (!refused || refused->localizedDescription() != CoreDataPackageController::errorWithDescription(
                                                               QStringLiteral("_Error_DatabaseReadOnly")).localizedDescription())
            return 15;
        // Saved elsewhere, it is a package like any other.
        const QUrl copy = QUrl::fromLocalFile(QFileInfo(exportPath).absolutePath() + QStringLiteral("/copy.gnrpkg"));
        if (const auto error = controller.moveToURLAndSave(copy, false)) {
            std::fprintf(stderr, "save as: %s\n", qUtf8Printable(error->toString()));
            return 17;
        }
        // The controller now stands at the copy, so the read-only state must not be carried over
        // from the old place.
        if (controller.isReadOnly())
            return 18;
        (void)controller.close();
        QStringList copied = lastNamesIn(copy);
        // Three persons from the store and the one that could not be saved before: the "save as"
        // has to include pending changes.
        if (copied != repeated(QStringLiteral("Kept"), 3) + QStringList{QStringLiteral("Unsaveable")})
            return 19;
    }
    return entriesBelow(url.toLocalFile()) == before ? 0 : 16;
}

TEST_F(PackageSafetyTest, packageOnAReadOnlyDiskOpensForReading)
{
    const QUrl url = packageURL(QStringLiteral("read-only"));
    ASSERT_TRUE(makePackage(url, 3, QStringLiteral("Kept")));
    const QString exportPath = path(QStringLiteral("exported.ged"));
    // The mount exists only in the child, so the parent and the fixture still see a writable
    // folder afterwards.
    const int code = runInChild([&] {
        if (!mountReadOnly(url.toLocalFile()))
            return kCannotSetUp;
        return readOnlyPackageScenario(url, exportPath);
    });
    // Any other code is the scenario's own result and final. Only a failed mount leads on to the
    // permissions below.
    if (code != kCannotSetUp) {
        EXPECT_EQ(code, 0);
        return;
    }
    // No right to mount here: folder permissions stand in for the read-only disk, which only works
    // for a user whom they stop.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root without the right to mount: no way to make a folder root cannot write";
    const QString folder = url.toLocalFile();
    const QString database = CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile();
    // Takes the write bits from the store file and from its folder: the first stops changes to the
    // store, the second stops new files beside it.
    ASSERT_EQ(chmod(QFile::encodeName(database).constData(), 0444), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const int permissionsCode = runInChild([&] { return readOnlyPackageScenario(url, exportPath); });
    // Restored before the result is checked, so that the package can be deleted when the test
    // cleans up, whatever the outcome.
    chmod(QFile::encodeName(folder).constData(), 0755);
    chmod(QFile::encodeName(database).constData(), 0644);
    EXPECT_EQ(permissionsCode, 0);
}

} // namespace
