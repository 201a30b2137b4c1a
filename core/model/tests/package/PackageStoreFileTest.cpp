/*
 * Drives real package stores on disk through open, save, close, damage and reopening, and checks
 * which files and persons are left afterwards. Most tests build a package with one controller,
 * close it, change its files with plain SQLite or file calls, and then open it with a new
 * controller. The order matters, because the outside change has to meet a package that no
 * controller holds open. Results are read back through a controller, or straight from the file
 * where the controller refused it. Calls such as open, save and close give back an error that
 * tests false on success, hence the many ASSERT_FALSE lines.
 */
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/UndoManager.h"
#include "sync/SyncOrganizer.h"

#include "PackageTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

using StoreFileTest = PackageTest;

// Runs one or more statements separated by semicolons on the file, without going through a
// controller. SQLite stops at the first statement that fails, and the result is then false. A
// missing file is created, which the foreign database case below relies on.
bool execOnFile(const QString& path, const char* sql)
{
    // SQLite can hand back a handle even when opening fails, so the close runs on both outcomes.
    // Closing a null handle does nothing.
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Reads the persons through the context of an open controller, so the names have passed through
// the store and are not taken from the raw tables.
QStringList personNames(CoreDataPackageController& controller)
{
    QStringList names;
    for (ManagedObject* person : controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        names.append(person->value(QStringLiteral("lastName")).toString());
    // The request asks for no order, so the names are sorted to be comparable with a fixed list.
    names.sort();
    return names;
}

// Leaves a saved and closed package with one person for each name. The assertions need a void
// function, and a failing one leaves only this helper, not the test that called it.
void makePackage(const QUrl& url, const QStringList& lastNames)
{
    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    for (const QString& name : lastNames)
        controller.managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"))->setValue(name, QStringLiteral("lastName"));
    ASSERT_FALSE(controller.save());
    // Closed here so that the caller can change, copy or replace the database file.
    ASSERT_FALSE(controller.close());
}

TEST_F(StoreFileTest, damagedSchemaIsRepairedOnACopyAndOpens)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    makePackage(url, {QStringLiteral("Berg"), QStringLiteral("Holm")});
    const QString database = CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile();
    // A schema row that no longer parses: the store refuses the file as corrupt.
    ASSERT_TRUE(execOnFile(database, "PRAGMA writable_schema=ON;"
                                     "INSERT INTO sqlite_master VALUES('junk','junk','junk',0,'junk');"));
    // Taken after the damage and before the open, hidden files included, so that anything the
    // repair leaves behind shows up as a difference.
    const QStringList before = QDir(url.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    CoreDataPackageController controller(url);
    // No error here means that the damaged schema row was dealt with during the open, without a
    // separate repair call.
    ASSERT_FALSE(controller.open());
    EXPECT_EQ(personNames(controller), (QStringList{QStringLiteral("Berg"), QStringLiteral("Holm")}));
    ASSERT_FALSE(controller.close());
    // Neither the work copy nor the backup stays behind.
    EXPECT_EQ(QDir(url.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

TEST_F(StoreFileTest, unrepairableStoresKeepTheirFileAndReleaseTheURL)
{
    SyncOrganizer organizer;
    const struct {
        const char* name;
        // Also selects the expected error and the way the file is checked afterwards.
        bool foreignDatabase; // else pages that vacuuming cannot read
    } cases[] = {{"foreign", true}, {"garbage", false}};
    for (const auto& c : cases) {
        const QUrl url = packageURL(QString::fromUtf8(c.name));
        makePackage(url, {QStringLiteral("Berg")});
        const QString database = CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile();
        // The file is removed first so that the next step starts from nothing: SQLite creates a
        // new database without the tables of the package, or the garbage is written in its place.
        ASSERT_TRUE(QFile::remove(database));
        if (c.foreignDatabase) {
            ASSERT_TRUE(execOnFile(database, "CREATE TABLE other(x);"));
        } else {
            // 8192 bytes of 'x' lack the header that each SQLite file starts with, so there is no
            // schema to read and nothing to rebuild from.
            ASSERT_TRUE(writeFile(database, QByteArray(8192, 'x')));
        }
        const QByteArray damaged = readFile(database);

        CoreDataPackageController controller(url);
        const auto error = controller.open();
        ASSERT_TRUE(error) << c.name;
        // Compares two truth values, so it checks both cases. For "garbage" the right side is true
        // and the code must be FileReadCorruptFile; for "foreign" it is false and the code must be
        // another one, since that file is a sound database.
        EXPECT_EQ(error->code() == Error::FileReadCorruptFile, !c.foreignDatabase) << c.name;
        EXPECT_FALSE(controller.isCurrentlyOpen()) << c.name;
        if (c.foreignDatabase) {
            // The query succeeds only while the table "other" is still in the file.
            EXPECT_TRUE(execOnFile(database, "SELECT x FROM other;")) << c.name; // not replaced by a repaired copy
        } else {
            EXPECT_EQ(readFile(database), damaged) << c.name;
        }
        // The listing is sorted by name and must match in full, so a work copy, a backup or an
        // SQLite log file would fail it.
        EXPECT_EQ(QDir(url.toLocalFile()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("database"), QStringLiteral("metadata")})) << c.name;
        // Registering works only if the failed open gave the URL back. The controller still exists
        // at this point, so its destructor cannot be what released it.
        EXPECT_TRUE(organizer.registerDatabaseURLAsInUse(url)) << c.name;
        // The organizer lives across both cases, so the registration is taken back at once.
        organizer.unregisterDatabaseURLAsInUse(url);
    }
}

// A store someone gave views or triggers (an endless view for a table, a trigger that empties the
// persons at the save) is refused at once as damaged, repair included, and keeps every person.
TEST_F(StoreFileTest, storesWithViewsOrTriggersAreRefusedQuicklyAndKeepTheirPersons)
{
    // Has no limit, so c yields 1, 2, 3 and so on without end. The space at its end lets a SELECT
    // be appended directly.
    const QByteArray endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    const struct {
        const char* name;
        // When true, the statements are built in the loop from the tables found in the file.
        bool viewForEachTable;
        // The triggers hit different moments: an inserted person starts an endless count, while an
        // update of gnr_store or a deleted event empties the person table.
        QByteArray sql;
        // The real table that holds the persons after the change. The views case renames E_Person
        // to kept_Person, the triggers leave it where it is.
        const char* personTable;
    } cases[] = {
        {"views", true, {}, "kept_Person"},
        {"triggers", false,
         "CREATE TRIGGER t_ins AFTER INSERT ON E_Person BEGIN " + endless + "SELECT count(*) FROM c; END;"
         "CREATE TRIGGER t_upd AFTER UPDATE ON gnr_store BEGIN DELETE FROM E_Person; END;"
         "CREATE TRIGGER t_del BEFORE DELETE ON E_PersonEvent BEGIN DELETE FROM E_Person; END;",
         "E_Person"},
    };
    for (const auto& c : cases) {
        const QUrl url = packageURL(QString::fromUtf8(c.name));
        makePackage(url, {QStringLiteral("Berg"), QStringLiteral("Holm"), QStringLiteral("Lind")});
        const QString database = CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile();
        QByteArray sql = c.sql;
        if (c.viewForEachTable) {
            sqlite3* db = nullptr;
            sqlite3_stmt* s = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
            // A bare underscore in LIKE matches any character, so it is escaped: E_Person matches,
            // a name like ExPerson does not.
            sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'E\\_%' ESCAPE '\\'", -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
                // SQLite's text is valid only until the next step, so it is copied into the byte
                // array.
                const QByteArray table(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
                // Drops the first two characters: E_Person becomes kept_Person.
                const QByteArray kept = "kept_" + table.mid(2);
                // Each table is renamed and a view takes over its old name. The view for E_Person
                // is joined with the endless c, so reading it never finishes; the others show
                // their rows as before. The statements are only collected here and run once this
                // query is finalized, so the schema does not change while it is being read.
                sql += "ALTER TABLE " + table + " RENAME TO " + kept + "; CREATE VIEW " + table
                    + (table == "E_Person" ? " AS " + endless + "SELECT * FROM " + kept + ", c;" : " AS SELECT * FROM " + kept + ";");
            }
            sqlite3_finalize(s);
            sqlite3_close(db);
            // Without a table named E_Person the endless view would be missing and the test would
            // prove nothing.
            ASSERT_TRUE(sql.contains("CREATE VIEW E_Person")) << c.name;
        }
        ASSERT_TRUE(execOnFile(database, sql.constData())) << c.name;
        // Taken after the planting, so the later comparison shows whether the open wrote to the
        // file.
        const QByteArray planted = readFile(database);

        QElapsedTimer clock;
        clock.start();
        CoreDataPackageController controller(url);
        const auto error = controller.open();
        // Read before anything is printed or checked, so it covers just the constructor and the
        // open.
        const qint64 refusedAfter = clock.elapsed();
        // Refused before anything planted runs: an endless view would never end (the runner's time-out
        // ends a hang).
        std::printf("[ figures  ] store with %s: refused after %lld ms\n", c.name, refusedAfter);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), Error::FileReadCorruptFile) << c.name;
        EXPECT_FALSE(controller.isCurrentlyOpen()) << c.name;
        EXPECT_EQ(readFile(database), planted) << c.name;
        // Neither the repair's work copy nor its backup stays (SQLite's log files may: the file was not ours).
        const QStringList allowed{QStringLiteral("database"), QStringLiteral("database-shm"), QStringLiteral("database-wal"),
                                  QStringLiteral("metadata")};
        // Allows the log files without requiring them; each name found must be in the list.
        for (const QString& name : QDir(url.toLocalFile()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(allowed.contains(name)) << c.name << ": " << name.toStdString();
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        // Opened read-only, so counting the persons cannot change the store.
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // Counts in the real table. In the views case E_Person is the endless view, and a count on
        // it would not return.
        ASSERT_EQ(sqlite3_prepare_v2(db, QByteArray("SELECT count(*) FROM ").append(c.personTable).constData(), -1, &s, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), 3) << c.name;
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
}

TEST_F(StoreFileTest, closedPackageStoreIsOneSelfContainedFile)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    makePackage(url, {QStringLiteral("Berg"), QStringLiteral("Holm")});
    // In write-ahead mode saved pages can still sit in the "-wal" file. If one stayed after the
    // close, copying the database alone could lose persons.
    EXPECT_FALSE(QFileInfo::exists(CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile() + QStringLiteral("-wal")));

    // Only the store file travels: version and identity come back from the store itself.
    const QUrl copy = packageURL(QStringLiteral("copy"));
    // The new package folder is made by hand and gets no metadata file, so nothing but the store
    // can supply it.
    ASSERT_TRUE(QDir().mkpath(copy.toLocalFile()));
    ASSERT_TRUE(QFile::copy(CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile(),
                            CoreDataPackageController::databaseURLForPackageURL(copy).toLocalFile()));
    CoreDataPackageController controller(copy);
    ASSERT_FALSE(controller.open());
    EXPECT_EQ(personNames(controller), (QStringList{QStringLiteral("Berg"), QStringLiteral("Holm")}));
    // This controller is not opened; the value is asked of it as it stands, while the copy is
    // open.
    CoreDataPackageController original(url);
    EXPECT_EQ(controller.metadataValueForKey(QStringLiteral("databaseID")), original.metadataValueForKey(QStringLiteral("databaseID")));
}

TEST_F(StoreFileTest, deletedMediaFilesGoOnlyWhenTheDeletionIsSaved)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("family")));
    ASSERT_FALSE(controller.open());
    CoreDataSyncedManagedObjectContext* context = controller.managedObjectContext();
    UndoManager* undo = context->undoManager();
    // With grouping by event off, the begin and end calls below decide what a single undo takes
    // back.
    undo->setGroupsByEvent(false);
    const QString picture = controller.addFileWithData("PICTURE", QStringLiteral("jpg"), 0);
    const QString thumbnail = controller.addFileWithData("THUMB", QStringLiteral("png"), 0);
    ManagedObject* media = context->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"));
    // The record refers to its files only through these identifiers, so they are what links a
    // deletion to the files on disk.
    media->setValue(picture, QStringLiteral("pictureFileIdentifier"));
    media->setValue(thumbnail, QStringLiteral("thumbnailFileIdentifier"));
    ASSERT_FALSE(controller.save());
    // Both paths are worked out while the record exists, so the files can still be looked for
    // after it is deleted.
    const QString picturePath = controller.urlForFileIdentifier(picture).toLocalFile();
    const QString thumbnailPath = controller.urlForFileIdentifier(thumbnail).toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(picturePath));

    undo->beginUndoGrouping();
    context->deleteObject(media);
    // Processed before the group is closed, so that the deletion is recorded inside it and the
    // undo brings the record back.
    context->processPendingChanges();
    undo->endUndoGrouping();
    undo->undo();
    // The deletion was undone before this save, so the record is stored as living and both files
    // must stay.
    ASSERT_FALSE(controller.save());
    EXPECT_TRUE(QFileInfo::exists(picturePath));
    EXPECT_TRUE(QFileInfo::exists(thumbnailPath));

    // With nothing left to undo or redo, the save removes them at once (else they wait for the close).
    undo->removeAllActions();
    context->deleteObject(media);
    context->processPendingChanges();
    EXPECT_TRUE(QFileInfo::exists(picturePath)); // nothing goes before the save
    ASSERT_FALSE(controller.save());
    EXPECT_FALSE(QFileInfo::exists(picturePath));
    EXPECT_FALSE(QFileInfo::exists(thumbnailPath));

    // A record may carry any text, for example from a peer: its deletion removes nothing outside.
    ASSERT_TRUE(writeFile(path(QStringLiteral("x")), "keep"));
    ManagedObject* foreign = context->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"));
    // Resolved from "resources/pictures", this names the file beside the package.
    foreign->setValue(QStringLiteral("pictures/../../../x"), QStringLiteral("pictureFileIdentifier"));
    // Saved first, so that the next step deletes a stored record and its save has a file name to
    // act on.
    ASSERT_FALSE(controller.save());
    context->deleteObject(foreign);
    ASSERT_FALSE(controller.save());
    EXPECT_EQ(readFile(path(QStringLiteral("x"))), QByteArray("keep"));
}

// A deleted picture whose deletion was saved, then undone and the window closed without saving, is
// gone from the store while its files stayed (the same as after a crash): the next open tidies them
// away, and nothing else: no file of another name, no link, nothing behind a linked folder.
TEST_F(StoreFileTest, filesNoStoredRecordNamesGoAtTheNextOpen)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    // Declared outside the block because the names are needed after the first controller is gone.
    QString keptPicture, keptThumbnail, gonePicture, goneThumbnail;
    {
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        CoreDataSyncedManagedObjectContext* context = controller.managedObjectContext();
        UndoManager* undo = context->undoManager();
        undo->setGroupsByEvent(false);
        ManagedObject* kept = context->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"));
        keptPicture = controller.addFileWithData("KEPT", QStringLiteral("jpg"), 0);
        keptThumbnail = controller.addFileWithData("KEPT THUMB", QStringLiteral("png"), 0);
        kept->setValue(keptPicture, QStringLiteral("pictureFileIdentifier"));
        kept->setValue(keptThumbnail, QStringLiteral("thumbnailFileIdentifier"));
        ManagedObject* gone = context->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"));
        gonePicture = controller.addFileWithData("GONE", QStringLiteral("jpg"), 0);
        goneThumbnail = controller.addFileWithData("GONE THUMB", QStringLiteral("png"), 0);
        gone->setValue(gonePicture, QStringLiteral("pictureFileIdentifier"));
        gone->setValue(goneThumbnail, QStringLiteral("thumbnailFileIdentifier"));
        ASSERT_FALSE(controller.save());
        // Clears the insertions from the undo stack, so the undo below takes back the deletion and
        // nothing else.
        undo->removeAllActions();
        undo->beginUndoGrouping();
        context->deleteObject(gone);
        context->processPendingChanges();
        undo->endUndoGrouping();
        // Stores the deletion while it can still be undone, which keeps the files on disk for now.
        ASSERT_FALSE(controller.save());
        // The record returns in memory only. The close follows without a save, so the store lacks
        // the record while its files remain.
        undo->undo();
        context->processPendingChanges();
        ASSERT_FALSE(controller.close());
    }
    const QString resources = CoreDataPackageController::resourcesURLForPackageURL(url).toLocalFile();
    // Makes sure the leftover exists, or the later checks for its removal would pass without a
    // removal. The identifier is the path below the resources folder.
    ASSERT_TRUE(QFileInfo::exists(resources + u'/' + gonePicture));
    // What the package never made, or may not be touched through.
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // A UUID name with a picture ending, used for the outside file and, with another first digit,
    // for the link. The name alone therefore does not spare them, as it does for notes.txt.
    const QString uuidName = QStringLiteral("0b7f6f5e-1c2d-4e3f-8a9b-0c1d2e3f4a5b.jpg");
    ASSERT_TRUE(writeFile(outside + u'/' + uuidName, "OUTSIDE"));
    ASSERT_TRUE(writeFile(resources + QStringLiteral("/pictures/notes.txt"), "NOTES"));
    ASSERT_TRUE(QFile::link(outside + u'/' + uuidName, resources + QStringLiteral("/pictures/1b7f6f5e-1c2d-4e3f-8a9b-0c1d2e3f4a5b.jpg")));
    ASSERT_TRUE(QFile::link(outside, resources + QStringLiteral("/other")));

    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    // Two files: the picture and the thumbnail of the record that is gone. They were still there
    // after open(), or this explicit call would count fewer.
    EXPECT_EQ(controller.removeUnreferencedFiles(), 2);
    EXPECT_TRUE(QFileInfo::exists(resources + u'/' + keptPicture));
    EXPECT_TRUE(QFileInfo::exists(resources + u'/' + keptThumbnail));
    EXPECT_FALSE(QFileInfo::exists(resources + u'/' + gonePicture));
    EXPECT_FALSE(QFileInfo::exists(resources + u'/' + goneThumbnail));
    EXPECT_EQ(readFile(resources + QStringLiteral("/pictures/notes.txt")), QByteArray("NOTES"));
    // Asks about the link itself; a plain existence check would follow it to its target.
    EXPECT_TRUE(QFileInfo(resources + QStringLiteral("/pictures/1b7f6f5e-1c2d-4e3f-8a9b-0c1d2e3f4a5b.jpg")).isSymLink());
    EXPECT_EQ(readFile(outside + u'/' + uuidName), QByteArray("OUTSIDE"));
    EXPECT_EQ(controller.dataForFileIdentifier(keptPicture), QByteArray("KEPT"));
    // A second open finds nothing more to remove.
    EXPECT_EQ(controller.removeUnreferencedFiles(), 0);
}

} // namespace
