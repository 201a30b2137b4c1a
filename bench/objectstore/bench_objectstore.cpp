// The object store against raw SQLite on a synthetic family database: 100,000 persons, 200,000 events,
// 50,000 families and 100,000 child relations. Prints each ratio on its own line at the end.
#include "foundation/FreeMemory.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/UndoManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The counts depend on each other: two events for each person, two persons for each family and two
// child relations for each family. The loops index with i / 2 and 2 * i + 1, so changing one count
// alone can run past the end of a vector.
constexpr int kPersons = 100000;
constexpr int kEvents = 200000;
constexpr int kFamilies = 50000;
constexpr int kChildren = 100000;

// The indexed attributes are the ones the benchmarks use: name for the sorted fetch and personID
// for the lookup. The raw tables carry matching indexes, so a change here needs the same change in
// insertRaw().
const char* const kModel =
    "model Family version 1\n"
    "entity Record abstract\n"
    "  attribute created date\n"
    "entity Person parent Record\n"
    "  attribute personID int64 indexed\n"
    "  attribute name string indexed\n"
    "  attribute gender int16 default 0\n"
    "  relationship events to-many Event inverse person delete cascade\n"
    "  relationship familiesAsMan to-many Family inverse man delete nullify\n"
    "  relationship familiesAsWoman to-many Family inverse woman delete nullify\n"
    "  relationship childRelations to-many ChildRelation inverse child delete cascade\n"
    "entity Event parent Record\n"
    "  attribute kind string\n"
    "  attribute date string\n"
    "  relationship person to-one Person inverse events delete nullify\n"
    "entity Family parent Record\n"
    "  relationship man to-one Person inverse familiesAsMan delete nullify\n"
    "  relationship woman to-one Person inverse familiesAsWoman delete nullify\n"
    "  relationship childRelations to-many ChildRelation inverse family delete cascade\n"
    "entity ChildRelation parent Record\n"
    "  attribute order int32\n"
    "  relationship family to-one Family inverse childRelations delete nullify\n"
    "  relationship child to-one Person inverse childRelations delete nullify\n";

// 7919 shares no factor with 100000, so every person gets a different number: 1 gives "Name
// 007919" and 13 gives 102947, cut to "Name 002947". The padding to six digits makes text order
// the same as number order.
QString personName(int i)
{
    // Not in insertion order, so sorting does work.
    return QStringLiteral("Name %1").arg((qint64(i) * 7919) % kPersons, 6, 10, QLatin1Char('0'));
}

// Filled by the benchmark functions and printed by main. Times are in seconds unless the name says
// Ms; the two counts are seconds for one count, and the fault figures are bytes for one object. A
// benchmark that a filter leaves out leaves its figures at 0.
struct Figures
{
    double storeInsert = 0, rawInsert = 0;
    double storeFetch = 0, rawFetch = 0;
    double storeCount = 0, rawCount = 0;
    double storeLookupMs = 0;
    double storeOpen = 0;
    double storeFaultBytes = 0, rawFaultBytes = 0;
} figures;

// Set by main before any path is built. The memory child gets it as an argument, so both processes
// open the same files.
QString g_dir;
std::shared_ptr<const ManagedObjectModel> g_model;

QString storePath() { return g_dir + QStringLiteral("/store.sqlite"); }
QString rawPath() { return g_dir + QStringLiteral("/raw.sqlite"); }

// Ends the process with code 1 on failure. In the memory child that exit code is what tells the
// parent to discard the measurement.
void check(bool ok, const char* what, const Error& error = {})
{
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(error.toString()));
        std::exit(1);
    }
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// Writes the store file that every later store benchmark opens, so it has to run first. The time
// covers opening the new store, making the objects and saving them.
void insertWithStore()
{
    QFile::remove(storePath());
    QElapsedTimer timer;
    timer.start();
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(g_model);
    Error error;
    check(coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, storePath(), &error), "open", error);
    ManagedObjectContext ctx;
    ctx.setPersistentStoreCoordinator(coordinator);
    // Keeps the 450,000 insertions and their changes from being registered for undo, work that the
    // raw side has no counterpart for.
    ctx.undoManager()->disableUndoRegistration();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QString nameKey = QStringLiteral("name"), idKey = QStringLiteral("personID"), createdKey = QStringLiteral("created");
    // Later loops find a person by its index here, so the order of insertion matters. The pointers
    // are used only while ctx lives.
    std::vector<ManagedObject*> persons;
    persons.reserve(kPersons);
    for (int i = 0; i < kPersons; ++i) {
        ManagedObject* p = ctx.insertNewObjectForEntityForName(QStringLiteral("Person"));
        p->setValue(qint64(i), idKey);
        p->setValue(personName(i), nameKey);
        p->setValue(now, createdKey);
        persons.push_back(p);
    }
    for (int i = 0; i < kEvents; ++i) {
        ManagedObject* e = ctx.insertNewObjectForEntityForName(QStringLiteral("Event"));
        e->setValue(i % 2 ? QStringLiteral("BIRT") : QStringLiteral("DEAT"), QStringLiteral("kind"));
        e->setValue(QStringLiteral("1 JAN 1900"), QStringLiteral("date"));
        // Events 2k and 2k + 1 go to person k, so each person gets one DEAT and one BIRT.
        e->setToOne(persons[size_t(i / 2)], QStringLiteral("person"));
    }
    std::vector<ManagedObject*> families;
    families.reserve(kFamilies);
    for (int i = 0; i < kFamilies; ++i) {
        ManagedObject* f = ctx.insertNewObjectForEntityForName(QStringLiteral("Family"));
        // Family i takes persons 2i and 2i + 1, so each person is a partner in exactly one family;
        // the last, 49999, takes 99998 and 99999.
        f->setToOne(persons[size_t(2 * i)], QStringLiteral("man"));
        f->setToOne(persons[size_t(2 * i + 1)], QStringLiteral("woman"));
        families.push_back(f);
    }
    for (int i = 0; i < kChildren; ++i) {
        ManagedObject* c = ctx.insertNewObjectForEntityForName(QStringLiteral("ChildRelation"));
        c->setValue(i % 2, QStringLiteral("order"));
        c->setToOne(families[size_t(i / 2)], QStringLiteral("family"));
        // 31 shares no factor with 100000, so each person is a child exactly once, though
        // scattered over the families: relation 3226 gives 100006, which wraps to person 6.
        c->setToOne(persons[size_t((i * 31) % kPersons)], QStringLiteral("child"));
    }
    // Splits the time between making objects and saving for the line on standard error only; the
    // ratio uses the sum of both.
    const double inserted = seconds(timer);
    check(ctx.save(&error), "save", error);
    figures.storeInsert = seconds(timer);
    std::fprintf(stderr, "store: objects made in %.3f s, saved in %.3f s\n", inserted, figures.storeInsert - inserted);
}

// Runs every statement in the string, as the callers pass several at once, and ends the process at
// the first that fails.
void exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message);
        std::exit(1);
    }
}

// Writes the same rows as insertWithStore(), with the keys worked out by hand. A change to the
// data on one side has to be made on the other, or the ratio compares different work.
void insertRaw()
{
    QFile::remove(rawPath());
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open(rawPath().toUtf8().constData(), &db);
    // SQLite can't change the journal mode inside a transaction, so this has to come before BEGIN.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    // The same tables, columns and indexes as the store keeps.
    exec(db, "CREATE TABLE person (pk INTEGER PRIMARY KEY, created INTEGER, personID INTEGER, name TEXT, gender INTEGER);"
             "CREATE INDEX person_id ON person (personID); CREATE INDEX person_name ON person (name);"
             "CREATE TABLE event (pk INTEGER PRIMARY KEY, created INTEGER, kind TEXT, date TEXT, person INTEGER, person_ent INTEGER);"
             "CREATE INDEX event_person ON event (person);"
             "CREATE TABLE family (pk INTEGER PRIMARY KEY, created INTEGER, man INTEGER, man_ent INTEGER, woman INTEGER, woman_ent INTEGER);"
             "CREATE INDEX family_man ON family (man); CREATE INDEX family_woman ON family (woman);"
             "CREATE TABLE child (pk INTEGER PRIMARY KEY, created INTEGER, ord INTEGER, family INTEGER, family_ent INTEGER, "
             "child INTEGER, child_ent INTEGER);"
             "CREATE INDEX child_family ON child (family); CREATE INDEX child_child ON child (child);");
    // One transaction holds all the rows. Without it each insert would be a commit of its own,
    // while the store saves everything in one call.
    exec(db, "BEGIN");
    sqlite3_stmt *ps, *es, *fs, *cs;
    // Each statement is compiled once and then bound, stepped and reset for every row. The tables
    // must exist by now, or preparing fails.
    sqlite3_prepare_v2(db, "INSERT INTO person VALUES (?,?,?,?,?)", -1, &ps, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO event VALUES (?,?,?,?,?,?)", -1, &es, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO family VALUES (?,?,?,?,?,?)", -1, &fs, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO child VALUES (?,?,?,?,?,?,?)", -1, &cs, nullptr);
    // The same moment as on the store side, in milliseconds. The cast comes before the
    // multiplication because the product does not fit in 32 bits.
    const qint64 created = qint64(1700000000) * 1000;
    // One key counter runs through all four tables: persons get 1 to 100000, events 100001 to
    // 300000, families 300001 to 350000 and child relations the rest. The references below are
    // computed from these ranges, so the order of the loops matters.
    qint64 pk = 1;
    for (int i = 0; i < kPersons; ++i) {
        const QByteArray name = personName(i).toUtf8();
        sqlite3_bind_int64(ps, 1, pk++);
        sqlite3_bind_int64(ps, 2, created);
        sqlite3_bind_int64(ps, 3, i);
        // SQLite takes its own copy, since name is gone at the end of each turn.
        sqlite3_bind_text(ps, 4, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(ps, 5, 0);
        sqlite3_step(ps);
        sqlite3_reset(ps);
    }
    for (int i = 0; i < kEvents; ++i) {
        const char* kind = i % 2 ? "BIRT" : "DEAT";
        sqlite3_bind_int64(es, 1, pk++);
        // The store side sets created on persons only, so the other three tables get null here.
        sqlite3_bind_null(es, 2);
        sqlite3_bind_text(es, 3, kind, 4, SQLITE_STATIC);
        sqlite3_bind_text(es, 4, "1 JAN 1900", 10, SQLITE_STATIC);
        // Keys start at 1 and indexes at 0: event 5 belongs to person index 2, whose key is 3.
        sqlite3_bind_int64(es, 5, 1 + i / 2);
        sqlite3_bind_int(es, 6, 2);
        sqlite3_step(es);
        sqlite3_reset(es);
    }
    for (int i = 0; i < kFamilies; ++i) {
        sqlite3_bind_int64(fs, 1, pk++);
        sqlite3_bind_null(fs, 2);
        sqlite3_bind_int64(fs, 3, 1 + 2 * i);
        sqlite3_bind_int(fs, 4, 2);
        sqlite3_bind_int64(fs, 5, 2 + 2 * i);
        sqlite3_bind_int(fs, 6, 2);
        sqlite3_step(fs);
        sqlite3_reset(fs);
    }
    for (int i = 0; i < kChildren; ++i) {
        sqlite3_bind_int64(cs, 1, pk++);
        sqlite3_bind_null(cs, 2);
        sqlite3_bind_int(cs, 3, i % 2);
        // Skips the keys of persons and events: relation 5 points to 300003, the third family,
        // which is index 2 on the store side.
        sqlite3_bind_int64(cs, 4, 1 + kPersons + kEvents + i / 2);
        sqlite3_bind_int(cs, 5, 4);
        // The remainder is taken before the 1 is added, so the result stays within 1 to 100000,
        // the persons' keys.
        sqlite3_bind_int64(cs, 6, 1 + (i * 31) % kPersons);
        sqlite3_bind_int(cs, 7, 2);
        sqlite3_step(cs);
        sqlite3_reset(cs);
    }
    // sqlite3_close() refuses to close a connection that still has unfinalized statements.
    for (sqlite3_stmt* s : {ps, es, fs, cs})
        sqlite3_finalize(s);
    exec(db, "COMMIT");
    // Both sides stop at the commit; closing (and the checkpoint it runs) is left out of both.
    figures.rawInsert = seconds(timer);
    sqlite3_close(db);
}

// Opens the file insertWithStore() left behind, with a new coordinator and context, so no objects
// from an earlier benchmark are at hand. The context is declared last and so is destroyed before
// the coordinator member.
struct OpenStore
{
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    OpenStore()
    {
        coordinator = std::make_shared<PersistentStoreCoordinator>(g_model);
        Error error;
        check(coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, storePath(), &error), "reopen", error);
        context = std::make_unique<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
    }
};

void fetchSortedWithStore()
{
    QElapsedTimer timer;
    timer.start();
    OpenStore s;
    // Opening is timed apart and the clock restarted, so the fetch figure holds only the request
    // and its execution.
    figures.storeOpen = seconds(timer);
    timer.restart();
    FetchRequest request(QStringLiteral("Person"));
    request.setSortDescriptors({SortDescriptor(QStringLiteral("name"))});
    // Asks for filled objects, because the raw side reads every column too. The check at the end
    // confirms that the first one is no fault.
    request.setReturnsObjectsAsFaults(false);
    request.setIncludesSubentities(false);
    Error error;
    const auto persons = s.context->executeFetchRequest(request, &error);
    figures.storeFetch = seconds(timer);
    check(persons.size() == kPersons && !persons.first()->isFault(), "sorted fetch", error);
}

void fetchSortedRaw()
{
    // The clock covers opening and closing the file as well as the query.
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open(rawPath().toUtf8().constData(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT pk, created, personID, name, gender FROM person ORDER BY name", -1, &s, nullptr);
    // Holds the same values as a fetched person. The name is turned into a QString, so the raw
    // side pays for that conversion as well.
    struct Row
    {
        qint64 pk, created, id;
        QString name;
        int gender;
    };
    std::vector<Row> rows;
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back(Row{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2),
                           QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), sqlite3_column_bytes(s, 3)),
                           sqlite3_column_int(s, 4)});
    sqlite3_finalize(s);
    sqlite3_close(db);
    figures.rawFetch = seconds(timer);
    check(rows.size() == size_t(kPersons), "raw fetch");
}

void countBoth()
{
    OpenStore s;
    // The sum over the warming count and the 50 timed ones must be 51 times 100000, or 5,100,000,
    // so one wrong count is enough to fail the check.
    constexpr int kRepeat = 50;
    qint64 n = s.context->countForFetchRequest(FetchRequest(QStringLiteral("Person")));   // warm, as the raw side is
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRepeat; ++i)
        n += s.context->countForFetchRequest(FetchRequest(QStringLiteral("Person")));
    figures.storeCount = seconds(timer) / kRepeat;
    check(n == qint64(kPersons) * (kRepeat + 1), "count");

    sqlite3* db = nullptr;
    sqlite3_open(rawPath().toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    // Prepared once outside the timing, so the raw figure is stepping and resetting alone, while
    // the store side builds a new request each time.
    sqlite3_prepare_v2(db, "SELECT count(*) FROM person", -1, &st, nullptr);
    sqlite3_step(st);   // warm, as the store's connection is
    sqlite3_reset(st);
    timer.restart();
    n = 0;
    for (int i = 0; i < kRepeat; ++i) {
        sqlite3_step(st);
        n += sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
    }
    figures.rawCount = seconds(timer) / kRepeat;
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Fetches 200 persons by their indexed number. The time includes building the predicate and
// reading personID back from the object found.
void lookupOne()
{
    OpenStore s;
    constexpr int kRepeat = 200;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRepeat; ++i) {
        FetchRequest request(QStringLiteral("Person"));
        // The numbers run 0, 499, 998 and so on up to 99301. None comes twice, so no lookup can be
        // answered by a person fetched earlier in this context.
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("personID == %@"), {qint64((i * 499) % kPersons)}));
        request.setFetchLimit(1);
        const auto found = s.context->executeFetchRequest(request);
        check(found.size() == 1 && found.first()->value(QStringLiteral("personID")).toLongLong() == (i * 499) % kPersons, "lookup");
    }
    figures.storeLookupMs = seconds(timer) * 1000.0 / kRepeat;
}

// Sets the peak to the current size, so the next peak tells what came after.
void resetPeak()
{
    // The temporary stream closes at the end of the statement, which passes the 5 to the kernel
    // before the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Takes the number from a line such as "VmHWM:    12345 kB": the label has six characters, and
// stoll skips the blanks and stops before the unit. Gives 0 if there is no such line.
qint64 peakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    return 0;
}

// Peak memory growth of one measurement, run in a fresh process of its own so that neither run
// reuses heap that earlier work left behind.
double peakGrowthBytes(const char* which)
{
    QProcess child;
    // The child shares no memory with this process, so it gets the directory by argument and opens
    // the files the insert benchmarks wrote.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--memory-child"), QString::fromLatin1(which), g_dir});
    // Waits up to ten minutes. A timeout or a failed check in the child gives -1 instead of a
    // size.
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toDouble();
}

// Prints a single number, and the parent reads the whole of standard output as that number, so
// nothing else may be printed there. Failed checks write to standard error.
int memoryChild(const QString& which)
{
    // Both measure the fetch alone, from an open connection.
    if (which == QLatin1String("raw")) {
        sqlite3* db = nullptr;
        sqlite3_open(rawPath().toUtf8().constData(), &db);
        FreeMemory::returnToSystem();
        resetPeak();
        // Right after the reset the peak equals the current size, so the difference taken later is
        // what the fetch added.
        const qint64 before = peakKb();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT pk FROM person", -1, &s, nullptr);
        // The least a caller could hold for each row, a key of 8 bytes, is the baseline the
        // store's faults are compared with.
        std::vector<qint64> keys;
        while (sqlite3_step(s) == SQLITE_ROW)
            keys.push_back(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        check(keys.size() == size_t(kPersons), "raw keys");
        std::printf("%f\n", double(peakKb() - before) * 1024.0);
        sqlite3_close(db);
    } else {
        OpenStore s;
        FreeMemory::returnToSystem();   // what opening freed goes back, so both start from the same heap state
        resetPeak();
        const qint64 before = peakKb();
        // Nothing is said about faults here, unlike in the sorted fetch, and the check confirms
        // that the first person comes back as one.
        FetchRequest request(QStringLiteral("Person"));
        request.setIncludesSubentities(false);
        const auto persons = s.context->executeFetchRequest(request);
        check(persons.size() == kPersons && persons.first()->isFault(), "fault fetch");
        std::printf("%f\n", double(peakKb() - before) * 1024.0);
    }
    return 0;
}

void memoryOfFaults()
{
    figures.rawFaultBytes = peakGrowthBytes("raw") / kPersons;
    figures.storeFaultBytes = peakGrowthBytes("store") / kPersons;
}

// Lets one function serve for all the benchmarks: the work to do is handed over at registration,
// and each registration asks for a single iteration.
void run(benchmark::State& state, void (*work)())
{
    for (auto _ : state)
        work();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Error error;
    // Parsed before the choice of mode, because the memory child opens the store with it too.
    g_model = ManagedObjectModel::modelFromText(QString::fromLatin1(kModel), &error);
    check(bool(g_model), "model", error);
    // Handled before the benchmark library sees the arguments, and before a temporary directory is
    // made: the child works in its parent's.
    if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0) {
        g_dir = QString::fromLocal8Bit(argv[3]);
        return memoryChild(QString::fromLocal8Bit(argv[2]));
    }
    QTemporaryDir dir;
    g_dir = dir.path();

    // Without other options the benchmarks run in the order they are registered. The two inserts
    // come first because the others read the files they write; one iteration is enough, as each
    // insert builds its file anew.
    benchmark::RegisterBenchmark("insert_and_save/store", run, insertWithStore)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("insert_and_save/raw_sqlite", run, insertRaw)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fetch_sorted/store", run, fetchSortedWithStore)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fetch_sorted/raw_sqlite", run, fetchSortedRaw)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("count/both", run, countBoth)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lookup_indexed/store", run, lookupOne)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fault_memory/both", run, memoryOfFaults)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The limits are only printed: a ratio above one does not change the exit code.
    std::printf("insert+save store/raw ratio: %.2f (limit 2.5; %.3f s vs %.3f s)\n",
                figures.storeInsert / figures.rawInsert, figures.storeInsert, figures.rawInsert);
    std::printf("sorted fetch store/raw ratio: %.2f (limit 2.0; %.3f s vs %.3f s)\n",
                figures.storeFetch / figures.rawFetch, figures.storeFetch, figures.rawFetch);
    std::printf("store reopen with its integrity check (not in the ratio above): %.3f s\n", figures.storeOpen);
    std::printf("count store/raw ratio: %.2f (limit 2.0; %.1f us vs %.1f us)\n", figures.storeCount / figures.rawCount,
                figures.storeCount * 1e6, figures.rawCount * 1e6);
    std::printf("indexed lookup: %.3f ms (limit 1 ms)\n", figures.storeLookupMs);
    // The difference is what a fault costs beyond its bare key, in bytes for one object.
    std::printf("fault memory above raw: %.0f bytes per object (limit 200; %.0f vs %.0f)\n",
                figures.storeFaultBytes - figures.rawFaultBytes, figures.storeFaultBytes, figures.rawFaultBytes);
    return 0;
}
