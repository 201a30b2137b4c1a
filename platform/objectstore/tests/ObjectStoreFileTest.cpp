/*
 * Runs an object store's SQLite and binary files through damage, migration, renaming, concurrent
 * use and planted schema objects, and checks both the reported errors and what is left on disk.
 * Most tests build a closed store with `makeStore`, change it through raw file access or a plain
 * SQLite connection, then open it again through a `Stack` and compare error codes, row counts or
 * file bytes. The order of opening and closing matters throughout, because the "-wal" log beside a
 * SQLite file shows whether the last session ended properly. Tests that look inside a live
 * connection take its handle from the `SQLiteStore` and query it directly, so the context cannot
 * hide the state of the file.
 */
#include "ObjectStoreTestSupport.h"

#include "objectstore/BinaryStore.h"
#include "objectstore/SQLiteSchemaBound.h"
#include "objectstore/SQLiteStore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace ObjectStoreTest;

namespace {

// Gives each test its own temporary directory, so tests may reuse file names such as "shared".
// Objects local to a test body are destroyed before the fixture, which means their stores are gone
// before the directory is removed.
class StoreFiles : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths in a
    // directory that could not be created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A saved store with `n` persons at path.
    void makeStore(const QString& path, const QString& type, int n)
    {
        Stack stack;
        Error error;
        ASSERT_TRUE(stack.open(path, type, &error)) << error.toString().toStdString();
        for (int i = 0; i < n; ++i) {
            ManagedObject* p = stack.context->insertNewObjectForEntityForName(QStringLiteral("Person"));
            // The long names make the file span several pages. The damage test relies on that:
            // with 300 persons, the bytes it overwrites from offset 12288 must lie inside the
            // file.
            p->setValue(QStringLiteral("person %1 with a longer name to fill pages").arg(i), QStringLiteral("name"));
        }
        QVariantMap meta = stack.store->metadata();
        // Set before the save so that the same save writes it. Other tests look for this 12 when
        // they read metadata without opening a store and after each migration.
        meta.insert(QStringLiteral("DataVersion"), 12);
        stack.store->setMetadata(meta);
        ASSERT_TRUE(stack.context->save(&error)) << error.toString().toStdString();
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

// Patches bytes in place. ReadWrite does not truncate, so everything outside the written range
// stays as it was and the size is unchanged as long as the range ends within the file.
void overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(offset));
    f.write(bytes);
}

} // namespace

// A damaged file may be caught at two moments: the open itself refuses it, or the open succeeds
// and the background page check reports it. Both paths must end in the same corrupt-file error,
// and a binary store has only the first path.
TEST_F(StoreFiles, DamagedFilesGiveCode259)
{
    struct Damage
    {
        const char* name;
        const char* type;
        std::function<void(const QString&)> apply;
    };
    // Each entry damages a different place. The overwritten page covers bytes 12288 to 16383 and
    // leaves the header readable, the garbage header replaces exactly the 100 bytes of the SQLite
    // database header, and the cut to half the size plus 100 ends the file in the middle of a page
    // when pages are larger than that.
    const QList<Damage> damages = {
        {"sqlite_overwritten_page", "SQLite", [](const QString& p) { overwrite(p, 4096 * 3, QByteArray(4096, '\x5a')); }},
        {"sqlite_truncated", "SQLite", [](const QString& p) { QFile::resize(p, QFileInfo(p).size() / 2 + 100); }},
        {"sqlite_header_garbage", "SQLite", [](const QString& p) { overwrite(p, 0, QByteArray(100, '\x01')); }},
        {"not_a_database", "SQLite", [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             // 40 characters repeated 200 times give 8000 bytes, so the file is refused for its
             // content and not for being shorter than a database header.
             f.write(QByteArray("This is a plain text file, not a store.\n").repeated(200));
         }},
        {"binary_flipped_byte", "Binary", [](const QString& p) { overwrite(p, QFileInfo(p).size() / 2, "\xff\xfe"); }},
        {"binary_truncated", "Binary", [](const QString& p) { QFile::resize(p, QFileInfo(p).size() - 7); }},
        {"binary_not_a_store", "Binary", [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             // Five bytes replace the whole store, so this case also covers a file that ends
             // almost at once.
             f.write("GNROB");
         }},
    };
    for (const Damage& d : damages) {
        // The case name doubles as the file name, which keeps the files of earlier cases and their
        // logs out of the way.
        const QString file = path(QString::fromLatin1(d.name));
        makeStore(file, QString::fromLatin1(d.type), 300);
        d.apply(file);
        Stack stack;
        Error error;
        // Only the SQLite cases may get past this point. When the open is refused, `error` already
        // holds what the checks after this block compare.
        if (stack.open(file, QString::fromLatin1(d.type), &error)) {
            // Damage inside a page of a cleanly closed file is found by the walk beside the open.
            auto* sqlite = dynamic_cast<SQLiteStore*>(stack.store);
            // The cast gives null for any other store type, so a binary store that opened despite
            // its damage stops the test here.
            ASSERT_TRUE(sqlite) << d.name << ": a damaged binary store opened";
            // `makeStore` ended its session properly, so this open had no reason to walk the pages
            // first.
            EXPECT_FALSE(sqlite->checkedBeforeOpen()) << d.name;
            // Blocks until the check running beside the open has finished. An empty result means
            // no damage was found, as the undamaged store in the next test shows.
            const auto damage = sqlite->waitForBackgroundCheck();
            ASSERT_TRUE(damage) << d.name;
            EXPECT_EQ(damage->code(), Error::FileReadCorruptFile) << d.name;
            stack.close();
            // It leaves the log, so the next open walks first and refuses the file.
            EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal"))) << d.name;
            Stack again;
            // Cleared so that the domain and code compared below come from this second open and
            // not from anything left by the first.
            error = Error();
            EXPECT_FALSE(again.open(file, QString::fromLatin1(d.type), &error)) << d.name;
        }
        EXPECT_EQ(error.domain(), Error::CocoaDomain) << d.name;
        EXPECT_EQ(error.code(), Error::FileReadCorruptFile) << d.name << ": " << error.toString().toStdString();
        // Reading only the metadata fails the same way, or still finds it in an intact first page.
        Error metaError;
        const auto meta = PersistentStoreCoordinator::metadataForPersistentStoreOfType(QString::fromLatin1(d.type), file, &metaError);
        // Both outcomes are accepted because metadata may sit in a page the damage did not reach.
        // Only the error code of a failure is fixed.
        if (!meta) {
            EXPECT_EQ(metaError.code(), Error::FileReadCorruptFile) << d.name;
        }
    }
}

// Opening the same file twice stands in for a crash: the second open finds a session that has not
// closed, which looks the same as one that was killed.
TEST_F(StoreFiles, PageWalkWaitsOnlyAfterASessionThatDidNotClose)
{
    const QString file = path(QStringLiteral("walk"));
    makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 300);
    Stack first;
    Error error;
    ASSERT_TRUE(first.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error)) << error.toString().toStdString();
    auto* firstStore = dynamic_cast<SQLiteStore*>(first.store);
    ASSERT_TRUE(firstStore);
    // The earlier session closed, so the walk is left to the background, and the next line waits
    // for it to finish without a finding.
    EXPECT_FALSE(firstStore->checkedBeforeOpen());
    EXPECT_FALSE(firstStore->waitForBackgroundCheck());
    // While that session holds the file (as one that was killed would have left it), an open walks first.
    Stack second;
    ASSERT_TRUE(second.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error)) << error.toString().toStdString();
    // `first` is still open here. Closing it earlier would make this an ordinary clean open, and
    // the walk would no longer come first.
    EXPECT_TRUE(dynamic_cast<SQLiteStore*>(second.store)->checkedBeforeOpen());
    EXPECT_EQ(second.context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 300);
    second.close();
    first.close();
    // SQLite folds the log into the database and removes it when the last connection closes, so
    // this can hold only after both closes.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-wal")));
}

TEST_F(StoreFiles, MetadataWithoutOpeningAndAClosedStoreIsOneFile)
{
    // Both formats go through the same steps, since the metadata calls must behave alike for them.
    for (const QString& type : {PersistentStoreCoordinator::SQLiteStoreType, PersistentStoreCoordinator::BinaryStoreType}) {
        const QString file = path(QStringLiteral("meta-") + type);
        makeStore(file, type, 3);
        // An empty log would be acceptable; one with content would mean that the database file
        // alone does not hold the whole store.
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")) && QFileInfo(file + QStringLiteral("-wal")).size() > 0);
        Error error;
        // No type is passed, so the caller does not need to know the format beforehand; the type
        // key in the result is then compared with the type the store was made with.
        auto meta = PersistentStoreCoordinator::metadataForPersistentStoreOfType(QString(), file, &error);
        ASSERT_TRUE(meta) << error.toString().toStdString();
        EXPECT_EQ(meta->value(QStringLiteral("DataVersion")).toInt(), 12);
        EXPECT_EQ(meta->value(PersistentStore::StoreTypeKey).toString(), type);
        const QString uuid = meta->value(PersistentStore::StoreUUIDKey).toString();
        meta->insert(QStringLiteral("DataVersion"), 9);
        // The call accepts a map with a changed identifier but must not apply it. The open below
        // expects the old identifier together with the new DataVersion of 9.
        meta->insert(PersistentStore::StoreUUIDKey, QStringLiteral("not changeable"));
        ASSERT_TRUE(PersistentStoreCoordinator::setMetadataForPersistentStoreOfType(*meta, type, file, &error))
            << error.toString().toStdString();
        Stack stack;
        ASSERT_TRUE(stack.open(file, type, &error)) << error.toString().toStdString();
        EXPECT_EQ(stack.store->metadata().value(QStringLiteral("DataVersion")).toInt(), 9);
        EXPECT_EQ(stack.store->identifier(), uuid);
        // Rewriting the metadata must leave the three persons in place.
        EXPECT_EQ(stack.context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 3);
    }
    Error error;
    // A missing file is reported as missing and not as damaged, so a caller can tell the two
    // apart.
    EXPECT_FALSE(PersistentStoreCoordinator::metadataForPersistentStoreOfType(QString(), path(QStringLiteral("missing")), &error));
    EXPECT_EQ(error.code(), Error::FileNoSuchFile);
}

// One context lives through three moves of its store. Object identifiers, metadata and a change
// that was never saved must all come through.
TEST_F(StoreFiles, MigrateKeepsIdentityAndUnsavedChanges)
{
    const QString original = path(QStringLiteral("a.sqlite"));
    makeStore(original, PersistentStoreCoordinator::SQLiteStoreType, 5);
    Stack stack;
    Error error;
    ASSERT_TRUE(stack.open(original, PersistentStoreCoordinator::SQLiteStoreType, &error));
    auto* ctx = stack.context.get();
    ManagedObject* first = ctx->executeFetchRequest(FetchRequest(QStringLiteral("Person"))).first();
    // Taken before the first move. The same text is compared after each move and finally used to
    // find the object in a new session.
    const QString uri = first->objectID().URIRepresentation();
    // Deliberately left unsaved: the change must stay pending through all the moves and be written
    // by the save that follows them.
    first->setValue(QStringLiteral("renamed"), QStringLiteral("name"));
    // to another SQLite file, then to the single-file format and back
    const QStringList targets = {path(QStringLiteral("b.sqlite")), path(QStringLiteral("c.bin")), path(QStringLiteral("d.sqlite"))};
    const QStringList types = {PersistentStoreCoordinator::SQLiteStoreType, PersistentStoreCoordinator::BinaryStoreType,
                               PersistentStoreCoordinator::SQLiteStoreType};
    for (int i = 0; i < targets.size(); ++i) {
        PersistentStore* moved = stack.coordinator->migratePersistentStore(stack.store, targets[i], types[i], &error);
        ASSERT_TRUE(moved) << error.toString().toStdString();
        // The coordinator returns the store that stands for the new file. The next round has to
        // start from that one, so the old pointer is replaced at once.
        stack.store = moved;
        EXPECT_EQ(moved->path(), targets[i]);
        EXPECT_EQ(first->objectID().URIRepresentation(), uri);
        EXPECT_EQ(moved->metadata().value(QStringLiteral("DataVersion")).toInt(), 12);
    }
    // The store now lies at the last target, so the pending rename has to land in "d.sqlite".
    ASSERT_TRUE(ctx->save(&error)) << error.toString().toStdString();
    stack.close();
    Stack reopened;
    ASSERT_TRUE(reopened.open(targets.last(), PersistentStoreCoordinator::SQLiteStoreType, &error));
    // Finding the object by the identifier from the original file shows that it was kept on disk
    // and not merely in the live context.
    ManagedObject* again = reopened.context->objectForURIString(uri);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value(QStringLiteral("name")).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(reopened.context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 5);
    // The first file was left alone.
    Stack old;
    ASSERT_TRUE(old.open(original, PersistentStoreCoordinator::SQLiteStoreType, &error));
    EXPECT_TRUE(old.context->executeFetchRequest(FetchRequest(QStringLiteral("Person"))).size() == 5);
}

// The connection stays open while its file gets another name. `setURL` then tells the coordinator
// the new path, and saving must go on without reopening the store.
TEST_F(StoreFiles, SetURLFollowsAFileMovedWhileOpen)
{
    const QString a = path(QStringLiteral("pkg1-database"));
    const QString b = path(QStringLiteral("pkg2-database"));
    Stack stack;
    Error error;
    ASSERT_TRUE(stack.open(a, PersistentStoreCoordinator::SQLiteStoreType, &error));
    stack.context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    ASSERT_TRUE(stack.context->save(&error));
    ASSERT_TRUE(QFile::rename(a, b));
    ASSERT_TRUE(stack.coordinator->setURL(b, stack.store));
    // The lookup must know the store by its new path before anything else is saved.
    EXPECT_EQ(stack.coordinator->persistentStoreForURL(b), stack.store);
    stack.context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    ASSERT_TRUE(stack.context->save(&error)) << error.toString().toStdString();
    stack.close();
    Stack again;
    ASSERT_TRUE(again.open(b, PersistentStoreCoordinator::SQLiteStoreType, &error));
    // One tag was saved before the rename and one after it. Finding both under the new name shows
    // that the two saves reached the same file.
    EXPECT_EQ(again.context->countForFetchRequest(FetchRequest(QStringLiteral("Tag"))), 2);
}

// Each thread builds its own stack, so the threads share the file and the failure counter but no
// context or connection.
TEST_F(StoreFiles, TwoThreadsTwoContextsOneFile)
{
    const QString file = path(QStringLiteral("shared.sqlite"));
    makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 1);
    // Both threads may increment this at the same moment. It is checked only after the joins, when
    // no thread can still change it.
    std::atomic<int> failures{0};
    auto work = [&](int which) {
        Stack stack;
        Error error;
        if (!stack.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error)) {
            ++failures;
            return;
        }
        // Each thread saves 20 times with 25 new persons, so the two keep competing for the write
        // lock instead of meeting once.
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 25; ++i) {
                ManagedObject* p = stack.context->insertNewObjectForEntityForName(QStringLiteral("Person"));
                p->setValue(QStringLiteral("t%1-%2-%3").arg(which).arg(round).arg(i), QStringLiteral("name"));
            }
            if (!stack.context->save(&error))
                ++failures;
        }
    };
    std::thread t1(work, 1);
    std::thread t2(work, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    Stack stack;
    Error error;
    ASSERT_TRUE(stack.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
    const auto all = stack.context->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    // One person from `makeStore` plus 2 * 20 * 25 = 1000 from the threads makes 1001; a lost save
    // would show as a lower count.
    EXPECT_EQ(all.size(), 1 + 2 * 20 * 25);
    QSet<QString> ids;
    for (ManagedObject* o : all)
        ids.insert(o->objectID().URIRepresentation());
    // The set drops duplicates, so equal sizes mean that the two sessions never handed out the
    // same identifier.
    EXPECT_EQ(ids.size(), all.size());
}

// The other model also has an entity called Person but describes it differently. A matching entity
// name is not enough to open the store.
TEST_F(StoreFiles, StoreOfAnotherModelIsRefused)
{
    const QString file = path(QStringLiteral("other"));
    makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 1);
    auto other = ManagedObjectModel::modelFromText(QStringLiteral("model Other version 1\nentity Person\n  attribute name string\n"));
    ASSERT_TRUE(other);
    // The coordinator is built directly here because it has to be given the other model.
    PersistentStoreCoordinator coordinator(other);
    Error error;
    EXPECT_FALSE(coordinator.addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, file, &error));
    // The file is sound and merely belongs to another model, so the code differs from the one for
    // a damaged file.
    EXPECT_EQ(error.code(), Error::PersistentStoreIncompatibleVersionHash);
}

// A healthy database made by something else is neither damaged nor a store. It gets its own error
// code, and the attempt to open it must not change a byte.
TEST_F(StoreFiles, ForeignSQLiteFileIsRefusedUntouched)
{
    const QString file = path(QStringLiteral("foreign.sqlite"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other (x TEXT); INSERT INTO other VALUES ('kept');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The whole content is kept, since even switching the journal mode to the write-ahead log
    // would alter the file's header.
    const QByteArray original = before.readAll();
    before.close();

    Stack stack;
    Error error;
    EXPECT_FALSE(stack.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
    EXPECT_EQ(error.code(), Error::PersistentStoreOpen) << error.toString().toStdString();
    stack.close();
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);
    // A log left behind would show that the open had begun to treat the file as its own.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
}

namespace {

// Returns one "name|sql" text for each index of the table. Sorting by name lets two lists be
// compared directly, and including the SQL catches an index that was rebuilt under the same name
// with another definition. Indexes SQLite makes by itself have no SQL, so nothing follows their
// bar.
QStringList indexesOf(sqlite3* db, const char* table)
{
    QStringList names;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? ORDER BY name", -1,
                       &s, nullptr);
    // SQLITE_STATIC makes no copy, so `table` must stay valid until the statement is finalized;
    // the callers pass string literals.
    sqlite3_bind_text(s, 1, table, -1, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + u'|'
                     + QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    sqlite3_finalize(s);
    return names;
}

} // namespace

// A large first save builds the indexes after the rows are in; the schema ends the same, and a save that
// fails half-way leaves the indexes where they were.
TEST_F(StoreFiles, BulkSaveIntoEmptyTablesKeepsTheIndexes)
{
    const QString file = path(QStringLiteral("bulk"));
    Stack stack;
    Error error;
    ASSERT_TRUE(stack.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error)) << error.toString().toStdString();
    // The store's own connection. The index lists are read through it before any save, as the
    // state to which both the failed and the successful save must return.
    sqlite3* db = static_cast<SQLiteStore*>(stack.store)->handle();
    const QStringList personIndexes = indexesOf(db, "E_Person");
    const QStringList eventIndexes = indexesOf(db, "E_Event");
    ASSERT_FALSE(personIndexes.isEmpty());
    ASSERT_FALSE(eventIndexes.isEmpty());

    // Fails at the events: a row already holds the key the first new event will take.
    QList<ManagedObject*> persons;
    for (int i = 0; i < 3000; ++i) {
        persons << stack.context->insertNewObjectForEntityForName(QStringLiteral("Person"));
        // Names run backwards from p2999 to p0, so rows arrive in the opposite order to the name
        // index. The person at position 2957, for example, is called p42.
        persons.last()->setValue(QStringLiteral("p%1").arg(2999 - i), QStringLiteral("name"));
    }
    ManagedObject* event = stack.context->insertNewObjectForEntityForName(QStringLiteral("Event"));
    event->setToOne(persons.first(), QStringLiteral("person"));
    // The new event has its primary key before it is saved, so a row with the same key can be put
    // in its way.
    const QByteArray clash = QByteArrayLiteral("INSERT INTO \"E_Event\" (pk) VALUES (") + QByteArray::number(event->primaryKey()) + ')';
    ASSERT_EQ(sqlite3_exec(db, clash.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The persons have no conflict, but the event does. The save must fail as a whole and still
    // leave the index list of E_Person as it was.
    EXPECT_FALSE(stack.context->save(&error));
    EXPECT_EQ(indexesOf(db, "E_Person"), personIndexes);
    // Removes the blocking row. The unsaved persons and the first event are still pending in the
    // context and go into the next save.
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM \"E_Event\"", nullptr, nullptr, nullptr), SQLITE_OK);

    for (int i = 0; i < 2000; ++i)
        stack.context->insertNewObjectForEntityForName(QStringLiteral("Event"))->setToOne(persons[i % 100], QStringLiteral("person"));
    ASSERT_TRUE(stack.context->save(&error)) << error.toString().toStdString();
    EXPECT_EQ(indexesOf(db, "E_Person"), personIndexes);
    EXPECT_EQ(indexesOf(db, "E_Event"), eventIndexes);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // The check also compares indexes with their tables, so rows missing from a rebuilt index
    // would show here.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);

    FetchRequest byName(QStringLiteral("Person"));
    byName.setPredicate(Predicate::predicateWithFormat(QStringLiteral("name == %@"), {QStringLiteral("p42")}));
    // A lookup by name must find exactly one row after the index was filled in bulk.
    EXPECT_EQ(stack.context->countForFetchRequest(byName), 1);
    FetchRequest eventsOfFirst(QStringLiteral("Event"));
    eventsOfFirst.setPredicate(Predicate::predicateWithFormat(QStringLiteral("person == %@"), {persons.first()->variant()}));
    // 2000 events spread over the first 100 persons give 20 each. The first person also has the
    // event from the failed save, which makes 21.
    EXPECT_EQ(stack.context->countForFetchRequest(eventsOfFirst), 21);
}

namespace {

// Returns the first column of the first row as text. A statement that cannot be prepared or gives
// no row yields an empty string, so a comparison with an expected value fails instead of passing
// by accident.
QString pragmaText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return {};
    QString text;
    if (sqlite3_step(s) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return text;
}

} // namespace

// A very large save goes around the write-ahead log when its connection is alone with the file (the log
// would hold every page a second time), and returns to the log afterwards, whether it succeeded or not.
// With another connection open it stays in the log, and that connection sees the rows.
TEST_F(StoreFiles, LargeSaveBypassesTheLogOnlyWhenAlone)
{
    // The same save runs twice with a fresh file each time; the only difference is whether a
    // second connection is attached.
    for (const bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "another connection open" : "alone");
        const QString file = path(withReader ? QStringLiteral("shared") : QStringLiteral("alone"));
        Stack stack;
        Error error;
        ASSERT_TRUE(stack.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error)) << error.toString().toStdString();
        sqlite3* db = static_cast<SQLiteStore*>(stack.store)->handle();
        sqlite3* reader = nullptr;
        if (withReader) {
            ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            // SQLite does not read a file until the first statement needs it. This query makes the
            // second connection actually attach to the database, and it also confirms that the
            // table starts empty.
            ASSERT_EQ(pragmaText(reader, "SELECT count(*) FROM \"E_Person\""), QStringLiteral("0"));
        }

        // The first attempt fails at its last row: nothing of it may stay behind.
        QList<ManagedObject*> persons;
        for (int i = 0; i < 25000; ++i) {
            persons << stack.context->insertNewObjectForEntityForName(QStringLiteral("Person"));
            persons.last()->setValue(QStringLiteral("person %1 with a longer name to fill pages").arg(i), QStringLiteral("name"));
        }
        // The last person's key is taken, so the conflict comes after the other 24999 rows and
        // leaves as much as possible to undo.
        const QByteArray clash = QByteArrayLiteral("INSERT INTO \"E_Person\" (pk) VALUES (")
                                 + QByteArray::number(persons.last()->primaryKey()) + ')';
        ASSERT_EQ(sqlite3_exec(db, clash.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_FALSE(stack.context->save(&error));
        EXPECT_EQ(pragmaText(db, "PRAGMA journal_mode"), QStringLiteral("wal"));
        // The single row is the one planted above; not one person of the failed attempt may
        // remain.
        EXPECT_EQ(pragmaText(db, "SELECT count(*) FROM \"E_Person\""), QStringLiteral("1"));
        // Frees the key so that the same pending objects can be saved by the second attempt.
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM \"E_Person\"", nullptr, nullptr, nullptr), SQLITE_OK);

        ASSERT_TRUE(stack.context->save(&error)) << error.toString().toStdString();
        EXPECT_EQ(pragmaText(db, "PRAGMA journal_mode"), QStringLiteral("wal"));
        EXPECT_EQ(pragmaText(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        // Both sizes are taken while the store is open, because the last close folds the log away.
        const qint64 fileSize = QFileInfo(file).size();
        const qint64 logSize = QFileInfo(file + QStringLiteral("-wal")).size();
        if (withReader) {
            // With a reader attached the new pages must be in the log, so it has to be larger than
            // half the database file.
            EXPECT_GT(logSize, fileSize / 2) << "the rows went through the log";
            EXPECT_EQ(pragmaText(reader, "SELECT count(*) FROM \"E_Person\""), QStringLiteral("25000"));
            // Closed before the store so that the store's connection is the last one on the file.
            sqlite3_close(reader);
        } else {
            // A small log is allowed, as work outside the large save may still use it; a tenth of
            // the file is far less than the rows need.
            EXPECT_LT(logSize, fileSize / 10) << "the rows went around the log";
        }
        stack.close();

        Stack again;
        ASSERT_TRUE(again.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error)) << error.toString().toStdString();
        FetchRequest last(QStringLiteral("Person"));
        // Numbering starts at 0, so 24999 is the last person, the one whose key was blocked in the
        // first attempt.
        last.setPredicate(Predicate::predicateWithFormat(QStringLiteral("name == %@"),
                                                         {QStringLiteral("person 24999 with a longer name to fill pages")}));
        EXPECT_EQ(again.context->countForFetchRequest(last), 1);
        FetchRequest all(QStringLiteral("Person"));
        EXPECT_EQ(again.context->countForFetchRequest(all), 25000);
    }
}

// A save writes only the values that changed: a value another connection wrote meanwhile survives a
// save of other changes to the same record, and a change of a to-many relationship alone leaves the
// record's row alone.
TEST_F(StoreFiles, SaveWritesOnlyChangedValues)
{
    const QString file = path(QStringLiteral("partial"));
    makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 1);
    // Each case changes the person without touching its name. The last one only adds an event that
    // points to the person, which changes the to-many side while the person's own columns stay the
    // same.
    const struct {
        const char* name;
        std::function<void(ManagedObject* person, ManagedObjectContext* context)> change;
    } cases[] = {
        {"attribute", [](ManagedObject* p, ManagedObjectContext*) { p->setValue(41, QStringLiteral("age")); }},
        {"to-one", [](ManagedObject* p, ManagedObjectContext*) { p->setToOne(p, QStringLiteral("partner")); }},
        {"to-many only",
         [](ManagedObject* p, ManagedObjectContext* c) {
             c->insertNewObjectForEntityForName(QStringLiteral("Event"))->setToOne(p, QStringLiteral("person"));
         }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stack mine;
        Stack other;
        Error error;
        // Both sessions open the file before either writes, so `mine` can still hold the old name
        // when `other` saves.
        ASSERT_TRUE(mine.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
        ASSERT_TRUE(other.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
        FetchRequest all(QStringLiteral("Person"));
        const QList<ManagedObject*> mineFound = mine.context->executeFetchRequest(all);
        const QList<ManagedObject*> otherFound = other.context->executeFetchRequest(all);
        ASSERT_EQ(mineFound.size(), 1);
        ASSERT_EQ(otherFound.size(), 1);
        ManagedObject* person = mineFound.first();
        (void)person->value(QStringLiteral("name"));   // loaded before the other connection writes
        // The cases share one file, so the text carries a number. Otherwise a value left by an
        // earlier case could make a later one pass.
        const QString written = QStringLiteral("written elsewhere %1").arg(++round);
        otherFound.first()->setValue(written, QStringLiteral("name"));
        ASSERT_TRUE(other.context->save(&error)) << error.toString().toStdString();

        c.change(person, mine.context.get());
        // This context still holds the name it loaded earlier. Writing the whole row would put
        // that old name back over the one `other` has just saved.
        ASSERT_TRUE(mine.context->save(&error)) << error.toString().toStdString();
        mine.close();
        other.close();

        // A new session reads the file itself, not values cached by the two contexts above.
        Stack check;
        ASSERT_TRUE(check.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
        const QList<ManagedObject*> found = check.context->executeFetchRequest(all);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first()->value(QStringLiteral("name")).toString(), written);
    }
}

// A read transaction gives a run of reads one state of the file while another connection writes, nests,
// and leaves the connection out of any transaction when the outermost one ends, when this connection
// writes, and when a read fails.
TEST_F(StoreFiles, ReadTransactionSeesOneStateAndEndsCleanly)
{
    const QString file = path(QStringLiteral("snapshot"));
    makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 3);
    Stack reader;
    Stack writer;
    Error error;
    ASSERT_TRUE(reader.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
    ASSERT_TRUE(writer.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
    // Only the reader's handle is examined. `sqlite3_get_autocommit` returns 0 while a transaction
    // is open on it and a nonzero value otherwise.
    sqlite3* db = static_cast<SQLiteStore*>(reader.store)->handle();
    const FetchRequest all(QStringLiteral("Person"));
    auto addPerson = [](Stack& stack) {
        Error e;
        stack.context->insertNewObjectForEntityForName(QStringLiteral("Person"))->setValue(QStringLiteral("late"), QStringLiteral("name"));
        EXPECT_TRUE(stack.context->save(&e)) << e.toString().toStdString();
    };
    // Counts on the connection itself, past the context, to show which state of the file that
    // connection sees.
    auto countDirect = [](sqlite3* handle) { return pragmaText(handle, "SELECT count(*) FROM \"E_Person\"").toInt(); };

    {
        const StoreReadTransaction outer(reader.store);
        EXPECT_EQ(sqlite3_get_autocommit(db), 0);
        addPerson(writer);   // the other connection writes while the transaction is held
        // The file already holds four persons, but the reader stays at the three from when its
        // transaction began.
        EXPECT_EQ(reader.context->countForFetchRequest(all), 3);
        EXPECT_EQ(reader.context->executeFetchRequest(all).size(), 3);
        {
            // The inner transaction joins the outer one. It must not take a newer state, although
            // a fifth person is written during its life.
            const StoreReadTransaction inner(reader.store);
            addPerson(writer);
            EXPECT_EQ(reader.context->countForFetchRequest(all), 3);
        }
        EXPECT_EQ(sqlite3_get_autocommit(db), 0) << "the inner end keeps the outer transaction";
        EXPECT_EQ(countDirect(db), 3);
    }
    EXPECT_NE(sqlite3_get_autocommit(db), 0);
    // 3 persons plus the 2 written meanwhile: the next read after the outermost end sees both.
    EXPECT_EQ(reader.context->countForFetchRequest(all), 5);

    {
        // A save on the same connection ends the shared state instead of failing.
        const StoreReadTransaction held(reader.store);
        // The reader itself saves the sixth person and so gives up its shared state. The writer's
        // seventh is then visible although `held` is still in scope, and the end of `held` must
        // cope with having nothing left to end.
        addPerson(reader);
        EXPECT_NE(sqlite3_get_autocommit(db), 0);
        addPerson(writer);
        EXPECT_EQ(reader.context->countForFetchRequest(all), 7);
    }
    EXPECT_NE(sqlite3_get_autocommit(db), 0);

    {
        // A read that fails while running ends it too; later reads see the file as it is.
        const StoreReadTransaction held(reader.store);
        StoreFetch failing;
        failing.entities = {reader.store->model().entityNamed(QStringLiteral("Person"))};
        // The expression is the smallest 64-bit integer, whose absolute value does not fit. SQLite
        // accepts the statement and reports an integer overflow only when it runs, which gives a
        // read that fails after it has started.
        failing.where = QStringLiteral("abs(-9223372036854775807 - 1) > 0");
        QList<ObjectRef> refs;
        Error failed;
        EXPECT_FALSE(reader.store->fetch(failing, &refs, nullptr, &failed));
        EXPECT_NE(sqlite3_get_autocommit(db), 0);
        addPerson(writer);
        // 7 persons plus the one just written. A transaction left open by the failed read would
        // hide the new row.
        EXPECT_EQ(reader.context->countForFetchRequest(all), 8);
    }
    EXPECT_NE(sqlite3_get_autocommit(db), 0);
    // An end without a begin changes nothing.
    reader.store->endReadTransaction();
    {
        // Begins again after the unmatched end. A count that had dropped below zero would keep
        // this from opening a transaction.
        const StoreReadTransaction again(reader.store);
        EXPECT_EQ(sqlite3_get_autocommit(db), 0);
    }
    EXPECT_NE(sqlite3_get_autocommit(db), 0);
}

namespace {

// Counts how often SQLite's busy handler sleeps on the connections opened while it lives (it becomes
// the default file system layer, passing everything else on).
class CountedBusySleeps
{
public:
    CountedBusySleeps()
    {
        // Has to be looked up before the copy is registered, since afterwards the default would be
        // the copy itself and each sleep would call itself without end.
        s_base = sqlite3_vfs_find(nullptr);
        // Copying the whole structure keeps the base layer's functions for everything except the
        // name and the sleep replaced below.
        m_vfs = *s_base;
        m_vfs.zName = "counted-busy-sleeps";
        // SQLite takes a plain function pointer, so the lambda cannot capture anything; this is
        // why the base layer and the counter are static. The call hands the base its own
        // structure, not the copy.
        m_vfs.xSleep = [](sqlite3_vfs*, int microseconds) {
            ++s_sleeps;
            return s_base->xSleep(s_base, microseconds);
        };
        s_sleeps = 0;
        // The 1 makes this layer the default, so connections opened from now on use it while those
        // already open keep their own.
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~CountedBusySleeps()
    {
        // Must happen before `m_vfs` goes away, as SQLite keeps a pointer to it. The base layer is
        // then made the default again.
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_base, 1);
    }
    [[nodiscard]] static int sleeps() { return s_sleeps; }

private:
    sqlite3_vfs m_vfs{};
    static inline sqlite3_vfs* s_base = nullptr;
    // Static, so two counters alive at once would mix their figures. Atomic because connections on
    // different threads may sleep at the same time.
    static inline std::atomic<int> s_sleeps = 0;
};

} // namespace

// A long read transaction on one connection (an export holds one for its whole run) must not keep
// another connection's close waiting; the log is folded by the last close.
TEST_F(StoreFiles, CloseDoesNotWaitForAReaderOnAnotherConnection)
{
    // Declared first and therefore destroyed last: the stacks below close their connections while
    // the file system layer those use is still there.
    const CountedBusySleeps sleeps;
    const QString file = path(QStringLiteral("shared"));
    makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 3);
    Stack reader;
    Stack writer;
    Error error;
    ASSERT_TRUE(reader.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
    ASSERT_TRUE(writer.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
    // This save puts a fourth person in the log, so there is something to fold when the
    // connections close.
    writer.context->insertNewObjectForEntityForName(QStringLiteral("Person"))->setValue(QStringLiteral("late"), QStringLiteral("name"));
    ASSERT_TRUE(writer.context->save(&error)) << error.toString().toStdString();
    {
        const StoreReadTransaction held(reader.store);
        // The read fixes the reader's state of the file, which a full folding of the log would
        // have to wait for.
        EXPECT_EQ(reader.context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 4);
        // Opening and saving may have slept already, so only sleeps during the close are compared.
        const int sleptBefore = CountedBusySleeps::sleeps();
        writer.close();
        EXPECT_EQ(CountedBusySleeps::sleeps(), sleptBefore) << "the close waited for the reader";
        // The reader's state must outlive the other connection's close.
        EXPECT_EQ(reader.context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 4);
    }
    reader.close();
    // The size is also 0 when the log is gone, so a removed log and an emptied one both pass.
    EXPECT_EQ(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
    Stack again;
    ASSERT_TRUE(again.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error));
    EXPECT_EQ(again.context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 4);
}

namespace {

// Runs SQL on a connection of its own, outside the store. The error text is read before the handle
// is closed, and the handle is closed after a failure too.
bool execOn(const QString& file, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql.constData();
    sqlite3_close(db);
    return ok;
}

// Returns -1 when any step fails, which no real count can equal. The connection is read-only so
// that counting changes nothing, and finalizing a null statement does nothing, so one clean-up
// serves all paths.
qint64 countOn(const QString& file, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, (QByteArray("SELECT count(*) FROM ") + table).constData(), -1, &s, nullptr) == SQLITE_OK
        && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

} // namespace

// A store file holds only what the store makes. Views, triggers and anything else someone added run or
// are read as the store reads and writes (a view that never ends, a trigger that empties a table at the
// save): such a file is refused at once as damaged, and left as it was.
TEST_F(StoreFiles, ObjectsTheStoreDidNotMakeAreRefused)
{
    // The recursion has no limit, so anything that reads it to the end never returns. A planted
    // object that ran would therefore hang the test visibly.
    static const QByteArray endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    struct Planted
    {
        const char* name;
        QByteArray sql;
        const char* personsIn;   // where the persons are afterwards
        const char* named;       // what the refusal names
    };
    // Where a view replaces a table, the real table is first renamed, so its 50 rows can be
    // counted later under the kept name. The other cases leave E_Person in place and add, change
    // or drop something beside or in it.
    const QList<Planted> cases = {
        {"view_for_each_table",
         "ALTER TABLE E_Person RENAME TO kept_Person; CREATE VIEW E_Person AS SELECT * FROM kept_Person;"
         "ALTER TABLE E_Event RENAME TO kept_Event; CREATE VIEW E_Event AS SELECT * FROM kept_Event;"
         "ALTER TABLE E_Place RENAME TO kept_Place; CREATE VIEW E_Place AS SELECT * FROM kept_Place;"
         "ALTER TABLE E_Tag RENAME TO kept_Tag; CREATE VIEW E_Tag AS SELECT * FROM kept_Tag;",
         "kept_Person", "view \"E_Person\""},
        {"endless_view_for_a_table",
         "ALTER TABLE E_Person RENAME TO kept_Person; CREATE VIEW E_Person AS " + endless
             + "SELECT x AS pk, NULL AS name FROM c;",
         "kept_Person", "view \"E_Person\""},
        {"endless_store_table", "ALTER TABLE gnr_store RENAME TO kept_store; CREATE VIEW gnr_store AS " + endless
                                    + "SELECT x AS id, '' AS uuid, 1 AS next_pk, '' AS model_hash, NULL AS metadata FROM c;",
         "E_Person", "view \"gnr_store\""},
        {"trigger_on_insert", "CREATE TRIGGER t_ins AFTER INSERT ON E_Person BEGIN " + endless + "SELECT count(*) FROM c; END;",
         "E_Person", "trigger \"t_ins\""},
        {"trigger_on_update", "CREATE TRIGGER t_upd AFTER UPDATE ON gnr_store BEGIN DELETE FROM E_Person; END;",
         "E_Person", "trigger \"t_upd\""},
        {"trigger_on_delete", "CREATE TRIGGER t_del BEFORE DELETE ON E_Person BEGIN DELETE FROM E_Person; END;",
         "E_Person", "trigger \"t_del\""},
        {"unknown_table", "CREATE TABLE E_Extra (x);", "E_Person", "table \"E_Extra\""},
        {"unknown_index", "CREATE INDEX E_Person_extra ON E_Person (a_note);", "E_Person", "index \"E_Person_extra\""},
        {"changed_table", "ALTER TABLE E_Person ADD COLUMN extra TEXT DEFAULT 'x';", "E_Person", "table \"E_Person\""},
        {"missing_table", "DROP TABLE E_Tag;", "E_Person", "table \"E_Tag\""},
    };
    for (const Planted& c : cases) {
        const QString file = path(QString::fromLatin1(c.name));
        makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 50);
        ASSERT_TRUE(execOn(file, c.sql)) << c.name;
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        // Taken after the planting, so the comparison covers only what the refused opens and
        // metadata calls do.
        const QByteArray original = before.readAll();
        before.close();

        // The read-only type must refuse as well, since a view also runs when it is merely read.
        for (const QString& type : {PersistentStoreCoordinator::SQLiteStoreType, SQLiteStore::ReadOnlyStoreType}) {
            Stack stack;
            Error error;
            EXPECT_FALSE(stack.open(file, type, &error)) << c.name;
            EXPECT_EQ(error.code(), Error::FileReadCorruptFile) << c.name;
            // The reason must name the object at fault, by kind and name, and not just say that
            // the file is damaged.
            const QString reason = error.userInfo().value(QStringLiteral("reason")).toString();
            EXPECT_TRUE(reason.contains(QLatin1String(c.named))) << c.name << ": " << reason.toStdString();
            // Told apart from damage that vacuuming might mend.
            EXPECT_EQ(error.userInfo().contains(SQLiteStore::ForeignSchemaObjectKey), QByteArray(c.name) != "missing_table")
                << c.name;
        }
        // The readers that know no model stop at what may run.
        Error metaError;
        const auto meta = PersistentStoreCoordinator::metadataForPersistentStoreOfType(
            PersistentStoreCoordinator::SQLiteStoreType, file, &metaError);
        // True for the three view cases and the three trigger cases. For the other four the
        // metadata result is left open.
        const bool runsOrStandsIn = c.sql.contains("VIEW") || c.sql.contains("TRIGGER");
        if (runsOrStandsIn) {
            EXPECT_FALSE(meta) << c.name;
            // Writing metadata is tried only on files that must refuse it, because a successful
            // write would change the bytes compared below. It matters most for the trigger on
            // gnr_store, which would empty E_Person on an update.
            EXPECT_FALSE(PersistentStoreCoordinator::setMetadataForPersistentStoreOfType(
                QVariantMap{{QStringLiteral("k"), 1}}, PersistentStoreCoordinator::SQLiteStoreType, file, &metaError))
                << c.name;
        }
        // Nothing planted ran: an endless view or trigger would never end (the runner's time-out ends
        // a hang).

        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), original) << c.name;
        // The rows are counted where they really lie, so a view never has to be read.
        EXPECT_EQ(countOn(file, c.personsIn), 50) << c.name;
    }
}

// Our own indexes may be missing (a bulk save drops them while it fills a table): the store still opens.
TEST_F(StoreFiles, StoreWithoutSomeOfItsIndexesOpens)
{
    const QString file = path(QStringLiteral("fewer_indexes"));
    makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 5);
    // Removes the index from outside, leaving the file as an index that was dropped and not
    // rebuilt would leave it.
    ASSERT_TRUE(execOn(file, "DROP INDEX E_Person_a_name;"));
    Stack stack;
    Error error;
    ASSERT_TRUE(stack.open(file, PersistentStoreCoordinator::SQLiteStoreType, &error)) << error.toString().toStdString();
    EXPECT_EQ(stack.context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 5);
}

namespace {

// Adds `tables` schema entries of `columns` columns each straight into the schema table, without
// SQLite parsing them; with `inLog` they stay in the write-ahead log beside the file.
bool plantSchema(const QString& file, int tables, int columns, bool inLog)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK;
    // Closing the last connection would normally fold the log into the file and remove it; this
    // setting keeps it there for the `inLog` cases.
    if (ok && inLog)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Automatic checkpoints are off, so the log is not folded along the way, and writable_schema
    // lets the inserts into the schema table through. One transaction spans all the entries.
    ok = ok && sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; PRAGMA writable_schema=ON; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    // The name is used twice, as the object's own name and as its table's name. Root page 0 means
    // that no page is set aside for the table, so only the schema grows.
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO sqlite_master VALUES('table', ?1, ?1, 0, ?2)", -1, &insert, nullptr) == SQLITE_OK;
    for (int t = 0; ok && t < tables; ++t) {
        const QByteArray name = "x_" + QByteArray::number(t);
        QByteArray sql = "CREATE TABLE " + name + "(";
        // Two columns, for example, give "CREATE TABLE x_0(c0 INTEGER, c1 INTEGER)"; only the
        // first one goes without the leading comma.
        for (int c = 0; c < columns; ++c)
            sql += (c ? ", c" : "c") + QByteArray::number(c) + " INTEGER";
        sql += ")";
        // SQLITE_TRANSIENT makes SQLite copy the text, as both byte arrays end with this round of
        // the loop.
        sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, sql.constData(), int(sql.size()), SQLITE_TRANSIENT);
        // The reset readies the statement for the next entry, and a failure of either call ends
        // the loop through `ok`.
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_close(db);
    return ok;
}

} // namespace

// SQLite reads and parses a file's whole schema before its first answer: 2,000 extra tables of 2,000
// columns (33 MB of schema) took seconds and hundreds of megabytes before the refusal. Such a file is
// refused from a look at the schema table's pages alone, in the file or in its log.
TEST_F(StoreFiles, ASchemaLargerThanAnyOfOursIsRefusedBeforeItIsRead)
{
    const QString own = path(QStringLiteral("own"));
    makeStore(own, PersistentStoreCoordinator::SQLiteStoreType, 5);
    // An ordinary store sets the other side of the limit: the measure must work on it and must not
    // call it too large.
    const auto ours = SQLiteSchemaBound::measure(own);
    ASSERT_TRUE(ours);
    EXPECT_FALSE(ours->exceeded);
    EXPECT_GT(ours->entries, 2);

    struct Case
    {
        const char* name;
        int tables;
        int columns;
        bool inLog;
    };
    // The first two cases exceed the bound with long entries, once folded into the file and once
    // still in the log. The third has ten times as many entries, but very short ones.
    for (const Case& c : {Case{"wide tables in the file", 2000, 2000, false}, Case{"wide tables in the log", 2000, 2000, true},
                          Case{"many small tables", 20000, 2, false}}) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        makeStore(file, PersistentStoreCoordinator::SQLiteStoreType, 5);
        ASSERT_TRUE(plantSchema(file, c.tables, c.columns, c.inLog));
        // Checks both directions: the log is larger than 1 MB exactly when the case asked for the
        // entries to stay there.
        EXPECT_EQ(QFileInfo(file + QStringLiteral("-wal")).size() > 1024 * 1024, c.inLog);
        const QByteArray original = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const auto figures = SQLiteSchemaBound::measure(file);
        ASSERT_TRUE(figures);
        EXPECT_TRUE(figures->exceeded);

        // Resets SQLite's memory peak to what is in use now, so the limit below covers only the
        // refusals and not the building of the file.
        sqlite3_memory_highwater(1);
        for (const QString& type : {PersistentStoreCoordinator::SQLiteStoreType, SQLiteStore::ReadOnlyStoreType}) {
            Stack stack;
            Error error;
            EXPECT_FALSE(stack.open(file, type, &error));
            EXPECT_EQ(error.code(), Error::FileReadCorruptFile);
            EXPECT_TRUE(error.userInfo().contains(SQLiteStore::ForeignSchemaObjectKey)) << "no repair can help";
        }
        Error metaError;
        EXPECT_FALSE(PersistentStoreCoordinator::metadataForPersistentStoreOfType(PersistentStoreCoordinator::SQLiteStoreType,
                                                                                   file, &metaError));
        // Too large a schema must not make the file pass for another program's database; it stays
        // a damaged store.
        EXPECT_FALSE(SQLiteStore::isForeignDatabase(file));
        // Parsing the schema would have taken far more than the whole refusal did.
        EXPECT_LT(sqlite3_memory_highwater(0), 16 * 1024 * 1024);
        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // Compares the database file itself, so a refusal that folded the log into it would be
        // noticed in the `inLog` case.
        EXPECT_EQ(after.readAll(), original);
    }
}
