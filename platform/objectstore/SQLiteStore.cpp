/*
 * Keeps the managed objects of one store in an SQLite file: a table for each concrete entity, join
 * tables for many-to-many links, and two bookkeeping tables for identity, key counter, metadata
 * and entity codes. Opening refuses oversized, foreign or altered schemas, then loads the codes
 * that translate between entity descriptions and the integers in the rows. Reads and saves share
 * one connection and its cached statements under m_lock; key numbers have their own lock, and a
 * page check may run on a second connection in a thread. writeAhead() can be called repeatedly and
 * holds one transaction open until save() commits it or rollbackWriteAhead() drops it. Static
 * functions near the end copy a file or handle its metadata without an open store.
 */
#include "objectstore/SQLiteStore.h"

#include "objectstore/SQLiteSchemaBound.h"

#include "objectstore/PredicateSqlCompiler.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QStringEncoder>
#include <QUuid>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

const QString SQLiteStore::StoreType = QStringLiteral("SQLite");
const QString SQLiteStore::ReadOnlyStoreType = QStringLiteral("SQLiteReadOnly");
// Marks a corrupt-file error as caused by one particular schema object. The value stored under it
// is the short text from describe(), for example: view "totals".
const QString SQLiteStore::ForeignSchemaObjectKey = QStringLiteral("foreignSchemaObject");

namespace {

// Ten seconds. leaveWal() and close() set the time-out to 0 for steps that should give up at once
// when another connection has the file, and leaveWal() puts this value back afterwards.
constexpr int kBusyTimeoutMs = 10000;
// The page cache of reading and of ordinary saves, and the ones of a bulk write and a bulk read (KiB).
constexpr int kCacheKiB = 32768;
constexpr int kBulkWriteCacheKiB = 4096;
constexpr int kBulkReadCacheKiB = 8192;
// The number of placeholders in each batched IN list. For 250 keys loadRows() runs the same
// statement three times, with 100, 100 and 50 keys, and fills the last run up by repeating its
// final key.
constexpr int kLoadBatch = 100;
// Below this many new rows of one entity, indexes are updated row by row.
constexpr qsizetype kBulkInsertRows = 1000;
// From this many new rows a save bypasses the write-ahead log when it can (see leaveWalForBulkSave).
constexpr qsizetype kBulkJournalRows = 20000;
// checkStoreTable() compares this text byte for byte with what SQLite recorded when the table was
// made, so changing even a space here makes existing files count as foreign. The CHECK limits the
// table to a single row, which the other statements address as id = 1.
constexpr const char kStoreTableSql[] = "CREATE TABLE gnr_store (id INTEGER PRIMARY KEY CHECK (id = 1), uuid TEXT NOT NULL, "
                                        "next_pk INTEGER NOT NULL, model_hash TEXT NOT NULL, metadata BLOB)";
// Compared byte for byte like the store table's text. The UNIQUE makes SQLite add an index of its
// own; that index has no SQL text and turns up in the expected schema in the same way.
constexpr const char kEntityTableSql[] = "CREATE TABLE gnr_entities (code INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)";

// The connection reports extended codes, which carry the primary code in their low byte.
// SQLITE_CORRUPT_VTAB, for one, is 267, and 267 & 0xff is 11, which is SQLITE_CORRUPT.
bool isCorruption(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Quotes a table, column or index name so that reserved words work as names. A double quote inside
// the name is not doubled, so names must not contain one.
QString q(const QString& identifier)
{
    return u'"' + identifier + u'"';
}

// The UTF-8 texts of the row being bound. SQLite reads them in place while the statement runs
// (SQLITE_STATIC, no copy); every row rebinds all of its parameters before it runs, so no statement
// ever runs with a text of an earlier row. The buffers are reused from row to row.
struct RowTexts
{
    // When the vector grows, the QByteArray objects move but their heap storage stays where it is.
    // Pointers already bound for earlier texts of the same row therefore remain valid.
    std::vector<QByteArray> buffers;
    // How many buffers the current row has taken. Buffers from this position on still hold texts
    // of earlier rows and are overwritten as they are handed out.
    size_t used = 0;

    // Starts a row; a buffer grown for one huge value is given back rather than kept for the thread's life.
    void start()
    {
        // The buffers keep their size, so rows of similar length soon need no allocation at all;
        // only those above 1 MiB are dropped.
        used = 0;
        for (QByteArray& buffer : buffers)
            if (buffer.capacity() > 1024 * 1024)
                buffer = QByteArray();
    }

    QByteArray& next()
    {
        // Call this once for each text of a row. Asking for a buffer again before start() gives a
        // different one, which keeps the texts bound so far intact.
        if (used == buffers.size())
            buffers.emplace_back();
        return buffers[used++];
    }
};

// One set of buffers per thread, shared by the stores used on it. A row must therefore be bound
// and stepped before the next row is bound, or the earlier statement would read the later row's
// texts.
thread_local RowTexts t_rowTexts;

// Values arrive in their attribute's own type (setters coerce them); anything else converts.
qint64 integerOf(const QVariant& value)
{
    // The common types are read straight from the variant's storage, which skips a conversion for
    // every bound number. A value that cannot be converted comes out of toLongLong() as 0.
    switch (value.typeId()) {
    case QMetaType::Int: return *static_cast<const int*>(value.constData());
    case QMetaType::LongLong: return *static_cast<const qlonglong*>(value.constData());
    case QMetaType::Bool: return *static_cast<const bool*>(value.constData()) ? 1 : 0;
    case QMetaType::Short: return *static_cast<const short*>(value.constData());
    default: return value.toLongLong();
    }
}

double doubleOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double: return *static_cast<const double*>(value.constData());
    case QMetaType::Float: return *static_cast<const float*>(value.constData());
    default: return value.toDouble();
    }
}

// The attribute's declared type picks the SQLite storage class, not the type the value happens to
// have, so a column holds one representation throughout. The row's t_rowTexts.start() must have
// run before the first call for that row.
void bindValue(sqlite3_stmt* stmt, int index, const QVariant& value, AttributeDescription::Type type)
{
    using T = AttributeDescription::Type;
    // An invalid variant stands for nil and becomes NULL for every attribute type. columnValue()
    // turns the NULL back into an invalid variant.
    if (!value.isValid()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (type) {
    case T::String: {
        QString converted;
        const QString* text = value.typeId() == QMetaType::QString ? static_cast<const QString*>(value.constData()) : nullptr;
        if (!text) {
            converted = value.toString();
            text = &converted;
        }
        QByteArray& buffer = t_rowTexts.next();
        QStringEncoder encoder(QStringEncoder::Utf8);
        // This is an upper bound for the encoded length, and the extra byte keeps the buffer
        // non-empty even for an empty string. A reused buffer may be longer than the text, so the
        // bound length is taken from the encoder's end pointer and not from buffer.size().
        const qsizetype needed = encoder.requiredSpace(text->size()) + 1;
        if (buffer.size() < needed)
            buffer.resize(needed);
        const char* end = encoder.appendToBuffer(buffer.data(), *text);
        // An empty string is not nil: bind a zero-length text, never a null pointer.
        sqlite3_bind_text(stmt, index, buffer.constData(), int(end - buffer.constData()), SQLITE_STATIC);
        break;
    }
    case T::Int16:
    case T::Int32:
    case T::Int64:
    case T::Boolean:
        sqlite3_bind_int64(stmt, index, integerOf(value));
        break;
    case T::UInt64:
        // SQLite integers are signed with 64 bits, so the bits are stored unchanged and cast back
        // on reading. The largest quint64 is stored as -1 and returns as the same quint64.
        sqlite3_bind_int64(stmt, index, qint64(value.toULongLong()));
        break;
    case T::Float:
    case T::Double:
        sqlite3_bind_double(stmt, index, doubleOf(value));
        break;
    case T::Date:
        // Dates are stored as milliseconds since the epoch: one second past midnight UTC on 1
        // January 1970 is 1000. bindParam() uses the same unit, so conditions compare like with
        // like.
        sqlite3_bind_int64(stmt, index,
                           value.typeId() == QMetaType::QDateTime
                               ? static_cast<const QDateTime*>(value.constData())->toMSecsSinceEpoch()
                               : value.toDateTime().toMSecsSinceEpoch());
        break;
    case T::Binary: {
        // An empty value becomes a zero-length blob, since binding a null pointer would store NULL
        // and lose the difference between empty and nil. Other bytes are copied by SQLite, because
        // this local array is gone before the statement runs.
        const QByteArray bytes = value.toByteArray();
        if (bytes.isEmpty())
            sqlite3_bind_zeroblob(stmt, index, 0);
        else
            sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

// The reverse of bindValue(): the result carries the attribute's own numeric type, so a value read
// back has the type that was meant to be stored. Texts and blobs are copied out, because SQLite's
// pointers last only until the next step or reset.
QVariant columnValue(sqlite3_stmt* stmt, int col, AttributeDescription::Type type)
{
    using T = AttributeDescription::Type;
    if (sqlite3_column_type(stmt, col) == SQLITE_NULL)
        return {};
    switch (type) {
    case T::String: {
        // The text is fetched before its byte count is asked for. Fetching may convert the value
        // to UTF-8, and the count has to be that of the converted text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, col)));
    }
    case T::Int16: return QVariant::fromValue(qint16(sqlite3_column_int64(stmt, col)));
    case T::Int32: return QVariant::fromValue(qint32(sqlite3_column_int64(stmt, col)));
    case T::Int64: return QVariant::fromValue(qint64(sqlite3_column_int64(stmt, col)));
    case T::UInt64: return QVariant::fromValue(quint64(sqlite3_column_int64(stmt, col)));
    case T::Boolean: return QVariant(sqlite3_column_int64(stmt, col) != 0);
    case T::Float: return QVariant::fromValue(float(sqlite3_column_double(stmt, col)));
    case T::Double: return QVariant::fromValue(sqlite3_column_double(stmt, col));
    case T::Date: return QVariant(QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, col), Qt::UTC));
    case T::Binary: {
        const int n = sqlite3_column_bytes(stmt, col);
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, col));
        // An empty blob gives an empty array that is not null, which keeps it apart from a NULL
        // column.
        return QVariant(n > 0 ? QByteArray(p, n) : QByteArray(""));
    }
    }
    return {};
}

// Binds a parameter of a compiled predicate by its own type.
void bindParam(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    // The raw pointer goes to the SQL functions that PredicateSqlCompiler registers, and they can
    // fetch it only under the same type tag. No destructor is passed, so the object stays with the
    // caller and must outlive the run of the statement.
    if (v.typeId() == qMetaTypeId<SqlPointerParam>()) {
        sqlite3_bind_pointer(stmt, index, const_cast<void*>(v.value<SqlPointerParam>().pointer),
                             PredicateSqlCompiler::PointerType, nullptr);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        sqlite3_bind_null(stmt, index);
        break;
    case QMetaType::QString: {
        // This text is a local, so SQLite is told to copy it. The texts in bindValue() live in
        // longer-lasting buffers and are read in place instead.
        const QByteArray utf8 = v.toString().toUtf8();
        sqlite3_bind_text(stmt, index, utf8.constData() ? utf8.constData() : "", int(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    case QMetaType::QDateTime:
        sqlite3_bind_int64(stmt, index, v.toDateTime().toMSecsSinceEpoch());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(stmt, index, b.constData() ? b.constData() : "", int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::ULongLong:
        // The same cast as in bindValue(), so that a large unsigned number in a condition has the
        // same bits as the one stored in the column.
        sqlite3_bind_int64(stmt, index, qint64(v.toULongLong()));
        break;
    default:
        // Covers the signed integers and booleans. True becomes 1, which matches the 0 or 1 that
        // integerOf() stores.
        sqlite3_bind_int64(stmt, index, v.toLongLong());
        break;
    }
}

// Ends one use of a statement on every way out of a scope. Cached statements outlive the call: one
// left in the middle of its rows would keep its read of the file open and could not take new
// parameters. Clearing the bindings also drops copied values and pointers to objects of the
// caller.
struct StatementReset
{
    sqlite3_stmt* stmt;
    ~StatementReset()
    {
        if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
};

} // namespace

// Opens nothing by itself. open() and openReadOnly() call openConnection() and hand the store out
// only when that has succeeded.
SQLiteStore::SQLiteStore(std::shared_ptr<const ManagedObjectModel> model, const QString& path)
    : PersistentStore(std::move(model), path)
{
}

// close() may have run before; it then finds no thread to join and no connection, and returns.
SQLiteStore::~SQLiteStore()
{
    close();
}

// Damage codes become the corrupt-file error, so callers can tell a broken file from a failed
// operation; other codes are kept under SQLiteErrorCode. The message is that of the last call on
// `db`, so this must run before anything else uses the connection. Without a connection, SQLite's
// general text for the code is used.
Error SQLiteStore::errorFromSqlite(sqlite3* db, int rc, const QString& path, const QString& what)
{
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (isCorruption(rc))
        return corruptFileError(path, QStringLiteral("%1: %2").arg(what, message));
    Error e(Error::CocoaDomain, Error::PersistentStoreSave, QStringLiteral("%1 failed: %2").arg(what, message));
    e.setUserInfoValue(QStringLiteral("SQLiteErrorCode"), rc);
    e.setUserInfoValue(Error::FilePathKey, path);
    return e;
}

Error SQLiteStore::lastError(int rc, const QString& what) const
{
    return errorFromSqlite(m_db, rc, path(), what);
}

// Makes a new store when the path has no file or an empty one. On failure the half-opened store is
// destroyed here, which closes its connection, and null is returned with the error set.
std::unique_ptr<SQLiteStore> SQLiteStore::open(std::shared_ptr<const ManagedObjectModel> model, const QString& path,
                                               Error* error)
{
    std::unique_ptr<SQLiteStore> store(new SQLiteStore(std::move(model), path));
    if (!store->openConnection(error))
        return nullptr;
    return store;
}

std::unique_ptr<SQLiteStore> SQLiteStore::openReadOnly(std::shared_ptr<const ManagedObjectModel> model,
                                                     const QString& path, Error* error)
{
    std::unique_ptr<SQLiteStore> store(new SQLiteStore(std::move(model), path));
    // Has to be set before openConnection(), which chooses the open flags from it and never
    // creates a store while it is on.
    store->m_openReadOnly = true;
    if (!store->openConnection(error))
        return nullptr;
    return store;
}

// The order of the steps carries the rules: refusals that need no normal connection, then the
// connection, the schema check, creation, the log mode, the page check and last the store record.
// Nothing is written until the file is known to be ours or to have no pages. The error path leaves
// the connection open for the store's destructor.
bool SQLiteStore::openConnection(Error* error)
{
    // A schema larger than ours is refused before SQLite reads and parses all of it.
    if (auto bound = SQLiteSchemaBound::exceededError(path()))
        return setError(error, *bound);
    // Someone else's database is refused before SQLite could make a log or shared-memory file.
    if (isForeignDatabase(path()))
        return setError(error, foreignDatabaseError(path()));
    QByteArray file = path().toUtf8();
    // A log left beside the file means the last session did not close it (or another connection has it
    // open now): only then is the page walk worth waiting for.
    const bool logLeftBehind = QFileInfo::exists(path() + QStringLiteral("-wal"));
    int flags = m_openReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // A store in a folder that cannot be written (a read-only disk) cannot get the shared-memory file
    // its log mode needs; with no log left to read, the file alone is the whole store.
    if (m_openReadOnly && path() != QLatin1String(":memory:") && !logLeftBehind
        && ::access(QFile::encodeName(QFileInfo(path()).absolutePath()).constData(), W_OK) != 0) {
        // Percent-encoding keeps characters such as ? and # in a file name from being read as URI
        // syntax, while the slashes stay as they are. "/data/a b.db" becomes
        // "file:/data/a%20b.db?immutable=1". With that option SQLite takes no locks and looks for
        // no log.
        file = "file:" + QUrl::toPercentEncoding(QFileInfo(path()).absoluteFilePath(), "/") + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    // NOMUTEX leaves out SQLite's own locking of the connection, so methods that touch m_db rely
    // on m_lock. SQLite may set m_db even when opening fails, and the error below reads its
    // message from it.
    int rc = sqlite3_open_v2(file.constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error e = lastError(rc, QStringLiteral("Opening the store"));
        // errorFromSqlite() labels ordinary failures as save errors, so they are relabelled as
        // open errors with the same text and details. The error has to be complete before close(),
        // which drops the connection holding the message.
        if (!isCorruption(rc))
            e = Error(Error::CocoaDomain, Error::PersistentStoreOpen, e.localizedDescription(), e.userInfo());
        close();
        return setError(error, e);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Until the file is known to be ours, closing must not fold a write-ahead log into it.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Both switches are set before the first statement is prepared, so they already hold when
    // SQLite parses the schema the file brings along.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // Compiled predicates call these functions by name, and SQLite resolves the names when it
    // prepares a statement. Registration therefore has to come before the first fetch.
    PredicateSqlCompiler::registerFunctions(m_db);
    Error e;
    // The caller drops the store on failure, which closes the connection after the statements here reset.
    auto fail = [&](const Error& err) { return setError(error, err); };
    if (!exec(QStringLiteral("PRAGMA trusted_schema=OFF"), &e))
        return fail(e);
    // The first read of the file tells a damaged or foreign file.
    sqlite3_stmt* probe = statement(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='gnr_store'"), &e);
    if (!probe)
        return fail(e);
    bool exists = false;
    {
        // The inner block ends this read before the schema is made or the log mode changed. A
        // statement still in the middle of its rows would hold on to the file through both.
        StatementReset reset{probe};
        rc = sqlite3_step(probe);
        if (rc != SQLITE_ROW)
            return fail(lastError(rc, QStringLiteral("Reading the store")));
        exists = sqlite3_column_int(probe, 0) > 0;
    }
    // Nothing else reads the file before its schema is known to be ours alone.
    if (exists && !checkSchema(&e))
        return fail(e);
    if (!exists && m_openReadOnly)
        return fail(Error(Error::CocoaDomain, Error::PersistentStoreOpen,
                          QStringLiteral("The file \"%1\" is not a store of this application.").arg(path()),
                          {{Error::FilePathKey, path()}}));
    if (!exists) {
        // Only a database without a single page (a new file, or one whose creation was interrupted and
        // rolled back) becomes a store. Anything else, even one without tables, is someone else's file
        // and is refused before anything (the journal mode included) is written to it.
        sqlite3_stmt* pages = statement(QStringLiteral("PRAGMA page_count"), &e);
        if (!pages)
            return fail(e);
        StatementReset reset{pages};
        rc = sqlite3_step(pages);
        if (rc != SQLITE_ROW)
            return fail(lastError(rc, QStringLiteral("Reading the store")));
        if (sqlite3_column_int64(pages, 0) > 0)
            return fail(foreignDatabaseError(path()));
    }
    // From here on close() may fold the log into the file. A store opened read-only keeps this
    // false and leaves the log alone.
    m_isOwnFile = !m_openReadOnly;
    if (m_isOwnFile)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // Index builds (after bulk inserts) may sort on helper threads.
    exec(QStringLiteral("PRAGMA threads=4"), nullptr);
    // The schema goes in before the log mode: a creation killed half-way rolls back to an empty file,
    // which the next open takes up again.
    if (!exists && !createSchema(&e))
        return fail(e);
    if (path() != QLatin1String(":memory:") && !m_openReadOnly) {
        // Failure to switch is accepted when the connection turns out to be read-only, as with a
        // file that lacks write permission: such a store can still be read.
        if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), &e) && !isReadOnly())
            return fail(e);
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"), nullptr);
    }
    // Decides where the page check runs. A store left with a log, or opened read-only, is walked
    // here before it is handed out; another existing file is checked in the background, and a
    // store just created needs no check.
    const bool walkNow = exists && (logLeftBehind || m_openReadOnly);
    if (walkNow) {
        m_checkedBeforeOpen = true;
        // The argument 1 stops the check at the first problem it finds. The first row is either
        // the word ok or a description of that problem, which becomes the text of the error.
        sqlite3_stmt* check = statement(QStringLiteral("PRAGMA quick_check(1)"), &e);
        if (!check)
            return fail(e);
        StatementReset reset{check};
        rc = sqlite3_step(check);
        if (rc != SQLITE_ROW)
            return fail(lastError(rc, QStringLiteral("Checking the store")));
        const QString verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        if (verdict != QLatin1String("ok"))
            return fail(corruptFileError(path(), verdict));
    }
    // The check read every page; keep none of them cached. The larger cache comes only now: walking
    // the file through it costs several times the walk through the small default one.
    sqlite3_db_release_memory(m_db);
    setCacheKiB(readingCacheKiB());
    if (!loadStoreInfo(&e))
        return fail(e);
    // Started last, after the steps that can still fail, so a failed open has no thread to stop. A
    // database in memory belongs to one connection and cannot be checked through a second.
    if (exists && !walkNow && path() != QLatin1String(":memory:"))
        startBackgroundCheck();
    return true;
}

// Checks the pages on a connection and thread of its own, so opening does not wait for it.
// m_checkLock guards what both sides touch: the handle, the stop flag, the damage found and the
// handler. The thread uses this object, so it has to be joined before the store goes away, which
// close() does.
void SQLiteStore::startBackgroundCheck()
{
    m_checkThread = std::thread([this, file = path()] {
        sqlite3* db = nullptr;
        const QByteArray name = file.toUtf8();
        int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        {
            // The handle is published under the lock so that stopBackgroundCheck() can interrupt
            // it. If the stop came first, the check ends here without having read a page.
            std::lock_guard lock(m_checkLock);
            if (m_checkStopped || rc != SQLITE_OK) {
                sqlite3_close_v2(db);
                return;
            }
            m_checkDb = db;
        }
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        std::optional<Error> damage;
        sqlite3_stmt* check = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(check);
        if (rc == SQLITE_ROW) {
            const QString verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
            if (verdict != QLatin1String("ok"))
                damage = corruptFileError(file, verdict);
        } else if (isCorruption(rc)) {
            damage = errorFromSqlite(db, rc, file, QStringLiteral("Checking the store"));
        }
        // Anything else (interrupted at close, busy) says nothing about the file.
        sqlite3_finalize(check);
        DamageHandler handler;
        {
            std::lock_guard lock(m_checkLock);
            // The handle is withdrawn under the same lock and before the connection closes, so an
            // interrupt cannot reach a connection that is already gone.
            m_checkDb = nullptr;
            sqlite3_close_v2(db);
            if (damage && !m_checkStopped) {
                m_checkDamage = damage;
                handler = m_damageHandler;
            }
        }
        // Called after the lock is released, so a slow handler does not block setDamageHandler().
        // It runs on the checking thread and must not close the store from there, because close()
        // joins that very thread.
        if (handler)
            handler(*damage);
    });
}

// Does nothing when no thread was started or it was joined before, so repeated calls are fine. The
// flag covers a thread that has not yet published its handle; the interrupt ends a check already
// running, which then records no damage.
void SQLiteStore::stopBackgroundCheck()
{
    if (!m_checkThread.joinable())
        return;
    {
        std::lock_guard lock(m_checkLock);
        m_checkStopped = true;
        if (m_checkDb)
            sqlite3_interrupt(m_checkDb);
    }
    m_checkThread.join();
}

void SQLiteStore::setDamageHandler(DamageHandler handler)
{
    std::optional<Error> found;
    {
        // Storing the handler and reading the damage happen under one lock. Damage recorded
        // earlier is reported below, and damage found later meets the new handler, so none slips
        // between the two.
        std::lock_guard lock(m_checkLock);
        m_damageHandler = std::move(handler);
        found = m_checkDamage;
    }
    // Damage found before anyone listened is told now.
    if (found && m_damageHandler)
        m_damageHandler(*found);
}

// Lets the check run to its end, unlike stopBackgroundCheck(). An empty answer means that no
// damage was recorded, which is also the case when no check was started or it could not open the
// file.
std::optional<Error> SQLiteStore::waitForBackgroundCheck()
{
    if (m_checkThread.joinable())
        m_checkThread.join();
    std::lock_guard lock(m_checkLock);
    return m_checkDamage;
}

// Asks SQLite and not m_openReadOnly, since a file without write permission is opened read-only
// even when writing was requested. save() and close() call this while they hold m_lock, so that
// lock must allow the same thread to take it again.
bool SQLiteStore::isReadOnly() const
{
    std::lock_guard lock(m_lock);
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

// For statements whose rows do not matter. The error names the first two words of the SQL, so a
// failing "CREATE TABLE gnr_store ..." reads "CREATE TABLE failed: ...". The separate message
// string is freed unread, as lastError() takes its text from the connection.
bool SQLiteStore::exec(const QString& sql, Error* error)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        return setError(error, lastError(rc, sql.section(u' ', 0, 1)));
    return true;
}

// Makes the reads that follow see one state of the file until the matching endReadTransaction().
// Calls nest by a counter. A call that fails takes its count back, so it must not be matched by an
// end.
bool SQLiteStore::beginReadTransaction(Error* error)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen, QStringLiteral("The store is closed.")));
    // Inside a write the counter still rises, but m_readHeld stays false. The matching end
    // therefore cannot roll back a transaction that belongs to the write.
    if (++m_readDepth > 1 || !sqlite3_get_autocommit(m_db))
        return true;   // nested, or inside a write that reads see anyway
    // A deferred transaction takes its snapshot at the first read: read once now, so the state is
    // the one at this call.
    Error e;
    if (!exec(QStringLiteral("BEGIN"), &e)) {
        --m_readDepth;
        return setError(error, e);
    }
    sqlite3_stmt* s = statement(QStringLiteral("SELECT next_pk FROM gnr_store WHERE id = 1"), &e);
    int rc = SQLITE_ERROR;
    if (s) {
        StatementReset reset{s};
        rc = sqlite3_step(s);
        if (rc != SQLITE_ROW)
            e = lastError(rc, QStringLiteral("Reading the store"));
    }
    if (rc != SQLITE_ROW) {
        if (!sqlite3_get_autocommit(m_db))
            exec(QStringLiteral("ROLLBACK"), nullptr);
        --m_readDepth;
        return setError(error, e);
    }
    m_readHeld = true;
    return true;
}

void SQLiteStore::endReadTransaction()
{
    std::lock_guard lock(m_lock);
    if (m_readDepth == 0)
        return;
    // A save or a read error may have ended the transaction in the meantime. The count still runs
    // down, and releaseReadTransaction() then finds nothing held.
    if (--m_readDepth == 0)
        releaseReadTransaction();
}

void SQLiteStore::beginBulkRead()
{
    std::lock_guard lock(m_lock);
    // While rows are being written ahead the cache keeps its bulk-write size. The depth is counted
    // all the same, and endWriteAhead() picks the cache size from it.
    if (++m_bulkReadDepth > 1 || !m_db || m_writeAheadOpen)
        return;
    // What the larger cache holds now would only stay beside the pages read next.
    sqlite3_db_release_memory(m_db);
    setCacheKiB(kBulkReadCacheKiB);
}

void SQLiteStore::endBulkRead()
{
    std::lock_guard lock(m_lock);
    // Zero is tested before the decrement, so an end without a begin cannot push the depth below
    // zero. The decrement comes before the remaining tests and thus counts even when the store is
    // closed or being written.
    if (m_bulkReadDepth == 0 || --m_bulkReadDepth > 0 || !m_db || m_writeAheadOpen)
        return;
    setCacheKiB(kCacheKiB);
}

// Needed where the size depends on what else is going on: a write ahead that ends during a bulk
// read goes back to 8192 KiB, not to 32768.
int SQLiteStore::readingCacheKiB() const
{
    return m_bulkReadDepth > 0 ? kBulkReadCacheKiB : kCacheKiB;
}

// Leaves m_readDepth alone. save(), writeAhead(), reserveKeys() and copyToFile() call it first,
// because SQLite does not nest transactions and the read one would stand in the way of their own.
void SQLiteStore::releaseReadTransaction()
{
    if (!m_readHeld)
        return;
    m_readHeld = false;
    // It wrote nothing; SQLite may already have ended it after an error.
    if (m_db && !sqlite3_get_autocommit(m_db))
        exec(QStringLiteral("ROLLBACK"), nullptr);
}

Error SQLiteStore::readError(int rc, const QString& what)
{
    // The error is built before the rollback, since another statement on the connection would
    // replace the message that belongs to `rc`.
    Error e = lastError(rc, what);
    releaseReadTransaction();
    return e;
}

// Statements are cached by their full SQL text until close() finalizes them, so texts should come
// in few shapes, with the values as parameters. A cached statement exists once: the caller must
// hold m_lock, reset it after use, and not use the same SQL again while still stepping through it.
// Failed statements are not cached.
sqlite3_stmt* SQLiteStore::statement(const QString& sql, Error* error)
{
    if (sqlite3_stmt* cached = m_statements.value(sql))
        return cached;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        setError(error, lastError(rc, QStringLiteral("Preparing a statement")));
        return nullptr;
    }
    m_statements.insert(sql, stmt);
    return stmt;
}

// Writes the SQL for a new store and serves two uses: createSchema() runs it, and checkSchema()
// compares files with it. A change in the wording of a CREATE therefore makes stores that already
// exist fail the check.
QStringList SQLiteStore::schemaStatements(const ManagedObjectModel& model, const QByteArray& versionHash)
{
    QStringList sql;
    sql << QString::fromLatin1(kStoreTableSql);
    sql << QString::fromLatin1(kEntityTableSql);
    // Codes start at 1 in the order of the model's entities. That leaves 0, which is what a
    // look-up in m_entityCodes gives for an entity it does not know. Abstract entities get a code
    // too, but no table.
    int code = 0;
    QSet<QString> joins;
    for (const EntityDescription* e : model.entities()) {
        ++code;
        sql << QStringLiteral("INSERT INTO gnr_entities (code, name) VALUES (%1, '%2')").arg(code).arg(e->name());
        if (e->isAbstract())
            continue;
        const QString table = tableForEntity(e);
        QStringList cols{QStringLiteral("pk INTEGER PRIMARY KEY")};
        QStringList indexes;
        for (const AttributeDescription* a : e->attributes()) {
            if (a->isTransient())
                continue;
            // Indexed by the numeric value of AttributeDescription::Type, so the order here has to
            // follow that enumeration: 1 gives TEXT and 10 gives BLOB.
            static const char* const kSqlTypes[] = {"", "TEXT", "INTEGER", "INTEGER", "INTEGER", "INTEGER",
                                                    "REAL", "REAL", "INTEGER", "INTEGER", "BLOB"};
            cols << q(columnForAttribute(a)) + u' ' + QLatin1String(kSqlTypes[int(a->attributeType())]);
            if (a->isIndexed())
                indexes << columnForAttribute(a);
        }
        for (const RelationshipDescription* r : e->relationships()) {
            if (r->isToMany()) {
                // The set keeps the table from being created twice when more than one of the
                // relationships walked here names it.
                if (r->isJoinOwner() && !joins.contains(r->joinTableName())) {
                    const QString jt = r->joinTableName();
                    joins.insert(jt);
                    // The primary key keeps the rows sorted by a and then b, which serves look-ups
                    // from the owner's side and rules out duplicate pairs. Look-ups from the other
                    // side go by b and use the extra index made next. The _ent columns hold entity
                    // codes, since a linked record may be of a sub-entity.
                    sql << QStringLiteral("CREATE TABLE %1 (a INTEGER NOT NULL, a_ent INTEGER NOT NULL, b INTEGER NOT NULL, "
                                          "b_ent INTEGER NOT NULL, PRIMARY KEY (a, b)) WITHOUT ROWID").arg(q(jt));
                    sql << QStringLiteral("CREATE INDEX %1 ON %2 (b)").arg(q(jt + QStringLiteral("_b")), q(jt));
                }
                continue;
            }
            // A to-one link takes two columns, the target's key and its entity code. The key
            // column alone is indexed; toManyRefs() finds the many side through it.
            cols << q(columnForToOne(r)) + QStringLiteral(" INTEGER") << q(columnForToOneEntity(r)) + QStringLiteral(" INTEGER");
            indexes << columnForToOne(r);
        }
        sql << QStringLiteral("CREATE TABLE %1 (%2)").arg(q(table), cols.join(QStringLiteral(", ")));
        for (const QString& c : indexes)
            sql << QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(q(table + u'_' + c), q(table), q(c));
    }
    // The fresh identifier makes this text different at each call. schemaMadeBy() keeps only the
    // CREATE statements, so its cache still finds the same schema again. The key counter starts at
    // 1.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    sql << QStringLiteral("INSERT INTO gnr_store (id, uuid, next_pk, model_hash, metadata) VALUES (1, '%1', 1, '%2', NULL)")
               .arg(uuid, QString::fromLatin1(versionHash));
    return sql;
}

// Runs everything in one transaction that takes the write lock at its start, so another process
// cannot begin creating the same store in between. The error is filled before the ROLLBACK runs
// and keeps the message of the statement that failed.
bool SQLiteStore::createSchema(Error* error)
{
    QStringList sql = schemaStatements(model(), model().versionHash());
    sql.prepend(QStringLiteral("BEGIN IMMEDIATE"));
    for (const QString& s : sql) {
        if (!exec(s, error)) {
            exec(QStringLiteral("ROLLBACK"), nullptr);
            return false;
        }
    }
    return exec(QStringLiteral("COMMIT"), error);
}

namespace {

// One row of SQLite's schema table as raw bytes. The comparison covers all four fields exactly, so
// an index with a known name but on another column does not match.
struct SchemaObject
{
    QByteArray type;
    QByteArray name;
    QByteArray table;
    QByteArray sql;   // none for the indexes SQLite makes for a key of its own
    bool operator==(const SchemaObject&) const = default;
};

QByteArray bytesColumn(sqlite3_stmt* s, int column)
{
    // A NULL column gives an empty array. That is how an index without SQL text compares equal in
    // the file and in the expected schema.
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, column)), sqlite3_column_bytes(s, column));
}

// Steps through every object of the schema until `visit` answers false; the SQLite result of the walk.
int walkSchema(sqlite3* db, const std::function<bool(const SchemaObject&)>& visit)
{
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (!visit(SchemaObject{bytesColumn(s, 0), bytesColumn(s, 1), bytesColumn(s, 2), bytesColumn(s, 3)})) {
                // Stopping early is reported as a normal end. Callers tell the two apart by what
                // their visitor recorded, and treat a result other than SQLITE_DONE as a failed
                // read.
                rc = SQLITE_DONE;
                break;
            }
        }
    }
    sqlite3_finalize(s);
    return rc;
}

// What the file holds, named for a person reading the error: short, one line, nothing to interpret.
QString describe(const SchemaObject& object)
{
    QString name = QString::fromUtf8(object.name.left(80));
    for (QChar& c : name)
        if (!c.isPrint())
            c = u'?';
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(object.type.left(16)), name);
}

Error otherModelError(const QString& path)
{
    return Error(Error::CocoaDomain, Error::PersistentStoreIncompatibleVersionHash,
                 QStringLiteral("The store \"%1\" was made with a different model.").arg(path), {{Error::FilePathKey, path}});
}

Error foreignSchemaError(const QString& path, const SchemaObject& object)
{
    Error e = PersistentStore::corruptFileError(
        path, QStringLiteral("The store holds a %1 that this application did not make.").arg(describe(object)));
    // Vacuuming keeps such objects: a repair of the file cannot help.
    e.setUserInfoValue(SQLiteStore::ForeignSchemaObjectKey, describe(object));
    return e;
}

// The schema the statements make, by lower-case name (SQLite's names ignore case). Built once per
// schema in a database in memory, so that it reads back exactly as a file of ours does.
QHash<QByteArray, SchemaObject> schemaMadeBy(const QStringList& statements)
{
    // Shared by the stores of the whole process. The mutex is held while a schema is being built,
    // so threads opening stores of the same model at once build it a single time.
    static std::mutex lock;
    static QHash<QString, QHash<QByteArray, SchemaObject>> made;
    QStringList creates;
    for (const QString& sql : statements)
        if (sql.startsWith(QLatin1String("CREATE ")))
            creates << sql;
    // The joined CREATE texts are the key, so two models with the same tables and indexes share
    // one entry, and a model that differs in a column gets its own.
    const QString key = creates.join(u';');
    std::lock_guard guard(lock);
    if (auto found = made.constFind(key); found != made.cend())
        return *found;
    QHash<QByteArray, SchemaObject> objects;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        bool ok = true;
        for (const QString& sql : std::as_const(creates))
            ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (ok)
            walkSchema(db, [&](const SchemaObject& o) {
                objects.insert(o.name.toLower(), o);
                return true;
            });
    }
    sqlite3_close_v2(db);
    // A build that failed is kept as well, as an empty table. checkSchema() reports that case by
    // itself and does not compare a file with it.
    made.insert(key, objects);
    return objects;
}

// The check that needs no model: nothing in the file may run or stand in for a table, and the two
// tables every store reads first are the ones we make.
std::optional<Error> checkStoreTable(sqlite3* db, const QString& path)
{
    std::optional<Error> found;
    int ownTables = 0;
    const int rc = walkSchema(db, [&](const SchemaObject& o) {
        const bool storeTable = o.name.compare("gnr_store", Qt::CaseInsensitive) == 0;
        const bool entityTable = o.name.compare("gnr_entities", Qt::CaseInsensitive) == 0;
        // Names are compared without regard to case because SQLite treats them so. An object of
        // another kind, such as an index, that carries one of the two names is refused too, as its
        // text differs.
        if (o.type == "view" || o.type == "trigger" || (storeTable && o.sql != kStoreTableSql)
            || (entityTable && o.sql != kEntityTableSql)) {
            found = foreignSchemaError(path, o);
            return false;
        }
        // Adds 1 for each of the two tables. The count is 2 at the end only when both are there,
        // since names are unique within a schema.
        ownTables += storeTable || entityTable;
        return true;
    });
    if (rc != SQLITE_DONE)
        return SQLiteStore::errorFromSqlite(db, rc, path, QStringLiteral("Reading the schema"));
    if (!found && ownTables != 2)
        found = PersistentStore::corruptFileError(path, QStringLiteral("The store table is missing."));
    return found;
}

} // namespace

// Everything in the file must be what this store makes: a view, a trigger, an index or a table of
// someone else's would run or be read whenever the store reads or writes. Indexes of ours may be
// missing (a bulk save drops them until its rows are in); tables may not.
bool SQLiteStore::checkSchema(Error* error)
{
    // Runs first because the query below reads gnr_store by name. Until this has passed, that name
    // could belong to a view with any content.
    if (auto foreign = checkStoreTable(m_db, path()))
        return setError(error, *foreign);
    // A store of another model version is told as such (it may be migrated), before its tables are
    // compared with those of this model. The store table is known to be a table of ours by now.
    {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(m_db, "SELECT model_hash FROM gnr_store WHERE id = 1", -1, &s, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(s);
        // The bytes are compared before the statement is finalized, which ends their life. A
        // missing row counts as neither match nor mismatch here; loadStoreInfo() reports it later
        // as a missing store record.
        const bool otherModel = rc == SQLITE_ROW && bytesColumn(s, 0) != model().versionHash();
        sqlite3_finalize(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return setError(error, lastError(rc, QStringLiteral("Reading the store record")));
        if (otherModel)
            return setError(error, otherModelError(path()));
    }
    const QHash<QByteArray, SchemaObject> expected = schemaMadeBy(schemaStatements(model(), model().versionHash()));
    if (expected.isEmpty())
        return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen,
                                     QStringLiteral("The schema of the model could not be made.")));
    std::optional<Error> found;
    QSet<QByteArray> tables;
    const int rc = walkSchema(m_db, [&](const SchemaObject& o) {
        // Found by lower-case name, then compared field by field. An object is foreign when its
        // name is not expected, and also when the name is expected but its type, table or SQL text
        // differs.
        const auto want = expected.constFind(o.name.toLower());
        if (want == expected.cend() || *want != o) {
            found = foreignSchemaError(path(), o);
            return false;
        }
        if (o.type == "table")
            tables.insert(o.name);
        return true;
    });
    if (rc != SQLITE_DONE)
        return setError(error, lastError(rc, QStringLiteral("Reading the schema")));
    if (found)
        return setError(error, *found);
    for (const SchemaObject& o : expected)
        if (o.type == "table" && !tables.contains(o.name))
            return setError(error, corruptFileError(path(), QStringLiteral("The store has no %1.").arg(describe(o))));
    return true;
}

// Takes the identifier, key counter and metadata from the store record and fills the two maps
// between entity descriptions and codes. Row reading and writing depend on those maps, so this has
// to succeed before the store is handed out.
bool SQLiteStore::loadStoreInfo(Error* error)
{
    sqlite3_stmt* s = statement(QStringLiteral("SELECT uuid, next_pk, model_hash, metadata FROM gnr_store WHERE id = 1"), error);
    if (!s)
        return false;
    {
        StatementReset reset{s};
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW)
            return setError(error, rc == SQLITE_DONE ? corruptFileError(path(), QStringLiteral("no store record"))
                                                     : lastError(rc, QStringLiteral("Reading the store record")));
        setIdentifier(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))));
        m_nextPk = sqlite3_column_int64(s, 1);
        const QByteArray hash(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), sqlite3_column_bytes(s, 2));
        const QByteArray meta(static_cast<const char*>(sqlite3_column_blob(s, 3)), sqlite3_column_bytes(s, 3));
        QVariantMap metadata;
        if (!StoreMetadataCoding::decode(meta, &metadata))
            return setError(error, corruptFileError(path(), QStringLiteral("unreadable metadata")));
        setStoredMetadata(metadata);
        if (hash != model().versionHash())
            return setError(error, otherModelError(path()));
    }
    sqlite3_stmt* codes = statement(QStringLiteral("SELECT code, name FROM gnr_entities"), error);
    if (!codes)
        return false;
    StatementReset reset{codes};
    int rc;
    while ((rc = sqlite3_step(codes)) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(codes, 1)));
        const int code = sqlite3_column_int(codes, 0);
        // A code whose name the model does not know is skipped. The opposite case, an entity of
        // the model without a code, is refused below, because its rows could not be written or
        // recognized.
        if (const EntityDescription* e = model().entityNamed(name)) {
            m_entityCodes.insert(e, code);
            m_entitiesByCode.insert(code, e);
        }
    }
    if (rc != SQLITE_DONE)
        return setError(error, lastError(rc, QStringLiteral("Reading entity codes")));
    for (const EntityDescription* e : model().entities())
        if (!m_entityCodes.contains(e))
            return setError(error, corruptFileError(path(), QStringLiteral("entity %1 missing").arg(e->name())));
    return true;
}

// Ends the use of the store, and may be called again. The checking thread goes first, so its
// connection no longer has the file open when the log is folded back. Rows written ahead but not
// saved are rolled back.
void SQLiteStore::close()
{
    stopBackgroundCheck();
    std::lock_guard lock(m_lock);
    if (!m_db)
        return;
    releaseReadTransaction();
    if (m_writeAheadOpen)
        rollbackWriteAhead();
    // m_statements is the one owner of the prepared statements. The other two maps hold the same
    // pointers and are just cleared. Finalizing comes before closing, as sqlite3_close_v2() would
    // otherwise keep the connection alive behind the scenes.
    for (sqlite3_stmt* s : std::as_const(m_statements))
        sqlite3_finalize(s);
    m_statements.clear();
    m_entityStatements.clear();
    m_partialUpdates.clear();
    // Fold the write-ahead log back so the closed file stands alone (only ever in a file of our own).
    // Without waiting: a reader on another connection (an export holds one for its whole run) would
    // keep the close waiting for the busy time-out, and the last connection to close folds it anyway.
    bool damaged = false;
    {
        std::lock_guard checkLock(m_checkLock);
        damaged = m_checkDamage.has_value();
    }
    if (damaged) {
        // The log stays: the next open walks the pages first and repairs the file.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    } else if (m_isOwnFile && !isReadOnly()) {
        sqlite3_busy_timeout(m_db, 0);
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// A second cache above statement(), by entity and kind, which saves building the SQL text for
// every row. `cached` refers into the map, so storing through it fills the slot; a failed
// preparation leaves the slot null and the next call tries again.
sqlite3_stmt* SQLiteStore::entityStatement(const EntityDescription* entity, EntityStatement which, Error* error)
{
    auto& slots = m_entityStatements[entity];
    sqlite3_stmt*& cached = slots[size_t(which)];
    if (cached)
        return cached;
    const QString table = q(tableForEntity(entity));
    const QString cols = selectColumns(entity);
    QString sql;
    switch (which) {
    case EntityStatement::Insert: {
        // Counts columns by the commas in their list, so column names must not contain one. Two
        // columns have one comma, which gives 2 and, with the key, three placeholders.
        const int n = cols.isEmpty() ? 0 : int(cols.count(u',') + 1);
        sql = QStringLiteral("INSERT INTO %1 (pk%2%3) VALUES (%4)")
                  .arg(table, n ? QStringLiteral(", ") : QString(), cols, QStringList(n + 1, QStringLiteral("?")).join(u','));
        break;
    }
    // The order of the placeholders has to match bindRow(): stored attributes first, then key and
    // entity code of each to-one link. The key of the row to change comes last, at the index
    // bindRow() returns.
    case EntityStatement::Update: {
        QStringList sets;
        for (const AttributeDescription* a : entity->attributes())
            if (!a->isTransient())
                sets << q(columnForAttribute(a)) + QStringLiteral(" = ?");
        for (const RelationshipDescription* r : entity->relationships())
            if (!r->isToMany())
                sets << q(columnForToOne(r)) + QStringLiteral(" = ?") << q(columnForToOneEntity(r)) + QStringLiteral(" = ?");
        sets << QStringLiteral("pk = pk");   // keeps the statement valid for an entity without columns
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?").arg(table, sets.join(QStringLiteral(", ")));
        break;
    }
    case EntityStatement::Delete:
        sql = QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(table);
        break;
    case EntityStatement::LoadOne:
        sql = QStringLiteral("SELECT pk%1%2 FROM %3 WHERE pk = ?").arg(cols.isEmpty() ? QString() : QStringLiteral(", "), cols, table);
        break;
    case EntityStatement::LoadBatch:
        sql = QStringLiteral("SELECT pk%1%2 FROM %3 WHERE pk IN (%4)")
                  .arg(cols.isEmpty() ? QString() : QStringLiteral(", "), cols, table,
                       QStringList(kLoadBatch, QStringLiteral("?")).join(u','));
        break;
    case EntityStatement::CountAll:
        sql = QStringLiteral("SELECT count(*) FROM %1").arg(table);
        break;
    case EntityStatement::Count_:
        break;
    }
    cached = statement(sql, error);
    return cached;
}

// Sets the column order that the insert and load statements share with readRow() and bindRow():
// the attributes that are not transient, then two columns per to-one link. A change here has to be
// made in those methods as well.
QString SQLiteStore::selectColumns(const EntityDescription* entity) const
{
    QStringList cols;
    for (const AttributeDescription* a : entity->attributes())
        if (!a->isTransient())
            cols << q(columnForAttribute(a));
    for (const RelationshipDescription* r : entity->relationships())
        if (!r->isToMany())
            cols << q(columnForToOne(r)) << q(columnForToOneEntity(r));
    return cols.join(QStringLiteral(", "));
}

// `col` is the first column after the leading ones of the query: 1 in loadRows(), which selects
// the key first, and 2 in fetch(), which also selects the entity code. Columns beyond the entity's
// own, such as sort columns, are not touched.
void SQLiteStore::readRow(sqlite3_stmt* stmt, int col, const EntityDescription* entity, StoreRow* row) const
{
    row->attributes.fill(QVariant(), qsizetype(entity->attributes().size()));
    row->toOnes.assign(size_t(entity->toOneCount()), ObjectRef());
    // Counts attributes while `col` counts stored columns, and the two part at a transient
    // attribute. With three attributes and the second transient, positions 0 and 2 are read from
    // columns 1 and 2 of a loadRows() result, and position 1 stays invalid.
    int i = 0;
    for (const AttributeDescription* a : entity->attributes()) {
        if (!a->isTransient())
            row->attributes[size_t(i)] = columnValue(stmt, col++, a->attributeType());
        ++i;
    }
    int t = 0;
    for (const RelationshipDescription* r : entity->relationships()) {
        if (r->isToMany())
            continue;
        // A NULL key leaves the reference empty. Otherwise the column after it names the entity of
        // the target, and both columns are passed over in either case.
        if (sqlite3_column_type(stmt, col) != SQLITE_NULL)
            row->toOnes[size_t(t)] = ObjectRef{sqlite3_column_int64(stmt, col),
                                               m_entitiesByCode.value(sqlite3_column_int(stmt, col + 1))};
        col += 2;
        ++t;
    }
}

// Binds a whole row from placeholder `index` on and returns the index after the last one, where an
// update puts the row's key. The row must carry one entry for each to-one relationship, empty ones
// included, or the later values land on the wrong placeholders.
int SQLiteStore::bindRow(sqlite3_stmt* stmt, int index, const StoreRow& row) const
{
    t_rowTexts.start();
    const EntityDescription* entity = row.ref.entity;
    int i = 0;
    for (const AttributeDescription* a : entity->attributes()) {
        if (!a->isTransient())
            bindValue(stmt, index++, row.values()[size_t(i)], a->attributeType());
        ++i;
    }
    for (const ObjectRef& ref : row.toOnes) {
        if (ref.isNull()) {
            sqlite3_bind_null(stmt, index++);
            sqlite3_bind_null(stmt, index++);
        } else {
            sqlite3_bind_int64(stmt, index++, ref.pk);
            sqlite3_bind_int(stmt, index++, m_entityCodes.value(ref.entity));
        }
    }
    return index;
}

// Builds an UPDATE that sets just the changed columns, so untouched ones and their indexes are not
// written. `i` advances over transient attributes too, while `t` counts to-one relationships
// alone; the flags of the row are asked by these positions.
sqlite3_stmt* SQLiteStore::partialUpdateStatement(const StoreRow& row, Error* error)
{
    const EntityDescription* entity = row.ref.entity;
    // Keyed by the entity and the changed columns, so each shape is prepared once.
    QByteArray key(reinterpret_cast<const char*>(&entity), sizeof(entity));
    // The key is the address of the entity description followed by one character per flag. With
    // three flags and only the second set, the address bytes are followed by 010.
    key.reserve(key.size() + qsizetype(row.changed.size()));
    for (bool b : row.changed)
        key.append(b ? '1' : '0');
    if (sqlite3_stmt* cached = m_partialUpdates.value(key))
        return cached;
    QStringList sets;
    size_t i = 0;
    for (const AttributeDescription* a : entity->attributes()) {
        if (!a->isTransient() && row.attributeChanged(i))
            sets << q(columnForAttribute(a)) + QStringLiteral(" = ?");
        ++i;
    }
    size_t t = 0;
    for (const RelationshipDescription* r : entity->relationships()) {
        if (r->isToMany())
            continue;
        if (row.toOneChanged(t))
            sets << q(columnForToOne(r)) + QStringLiteral(" = ?") << q(columnForToOneEntity(r)) + QStringLiteral(" = ?");
        ++t;
    }
    // Keeps the statement valid when no stored column changed, for example when the one change was
    // in a transient attribute.
    sets << QStringLiteral("pk = pk");
    sqlite3_stmt* s = statement(QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?").arg(q(tableForEntity(entity)), sets.join(QStringLiteral(", "))),
                                error);
    if (s)
        m_partialUpdates.insert(key, s);
    return s;
}

// The counterpart of partialUpdateStatement(): it must skip exactly the columns that method
// skipped, in the same order. As with bindRow(), the returned index is that of the row's key.
int SQLiteStore::bindChangedValues(sqlite3_stmt* stmt, int index, const StoreRow& row) const
{
    t_rowTexts.start();
    const EntityDescription* entity = row.ref.entity;
    size_t i = 0;
    for (const AttributeDescription* a : entity->attributes()) {
        if (!a->isTransient() && row.attributeChanged(i))
            bindValue(stmt, index++, row.values()[i], a->attributeType());
        ++i;
    }
    for (size_t t = 0; t < row.toOnes.size(); ++t) {
        if (!row.toOneChanged(t))
            continue;
        const ObjectRef& ref = row.toOnes[t];
        if (ref.isNull()) {
            sqlite3_bind_null(stmt, index++);
            sqlite3_bind_null(stmt, index++);
        } else {
            sqlite3_bind_int64(stmt, index++, ref.pk);
            sqlite3_bind_int(stmt, index++, m_entityCodes.value(ref.entity));
        }
    }
    return index;
}

// Appends the rows found, in no promised order, and a key without a row is no error. Callers
// therefore match rows to keys by row.ref and not by position.
bool SQLiteStore::loadRows(const EntityDescription* entity, const QList<qint64>& pks, std::vector<StoreRow>* rows,
                           Error* error)
{
    std::lock_guard lock(m_lock);
    for (qsizetype start = 0; start < pks.size(); start += kLoadBatch) {
        const qsizetype n = std::min<qsizetype>(kLoadBatch, pks.size() - start);
        // Two shapes only (one key, a full batch), so the statements stay few and cached.
        const bool single = n == 1;
        sqlite3_stmt* s = entityStatement(entity, single ? EntityStatement::LoadOne : EntityStatement::LoadBatch, error);
        if (!s)
            return false;
        StatementReset reset{s};
        // A short batch repeats its last key, which does not repeat the row, because IN tests
        // membership. For 103 keys the second run has 3 of its own, and placeholders 4 to 100 all
        // get the last of them. A single leftover key, as with 101, goes through LoadOne.
        for (int i = 0; i < (single ? 1 : kLoadBatch); ++i)
            sqlite3_bind_int64(s, i + 1, pks[start + std::min<qsizetype>(i, n - 1)]);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            StoreRow row;
            row.ref = ObjectRef{sqlite3_column_int64(s, 0), entity};
            readRow(s, 1, entity, &row);
            rows->push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            return setError(error, readError(rc, QStringLiteral("Loading records")));
    }
    return true;
}

// Builds the index on one column now if a bulk write has put it off, and takes it off the waiting
// list so that it is not built again. Without such a write the list is empty and the call costs
// nothing.
bool SQLiteStore::buildPutOffIndex(const QString& table, const QString& column, Error* error)
{
    if (m_writeAheadIndexes.isEmpty())
        return true;
    // Indexes are recognized by the end of their CREATE text, so this wording has to stay the same
    // as in schemaStatements(). For column c of table t it is: ON "t" ("c").
    const QByteArray tail = QStringLiteral("ON %1 (%2)").arg(q(table), q(column)).toUtf8();
    QList<QPair<QString, QByteArray>> ofTable;
    for (auto it = m_writeAheadIndexes.begin(); it != m_writeAheadIndexes.end();) {
        if (it->first == table && it->second.endsWith(tail)) {
            ofTable.append(*it);
            it = m_writeAheadIndexes.erase(it);
        } else {
            ++it;
        }
    }
    return ofTable.isEmpty() || buildDeferredIndexes(&ofTable, false, error);
}

// Finds the records on the other end of a to-many relationship. Many-to-many links come from the
// join table, by column a or b depending on the side. For one-to-many links the inverse's key
// column is searched in the table of each concrete destination entity.
bool SQLiteStore::toManyRefs(const RelationshipDescription* relationship, const ObjectRef& owner, QList<ObjectRef>* refs,
                             Error* error)
{
    std::lock_guard lock(m_lock);
    const RelationshipDescription* inverse = relationship->inverseRelationship();
    QStringList sqls;
    if (relationship->isManyToMany()) {
        const QString jt = q(relationship->joinTableName());
        if (relationship->isJoinOwner())
            sqls << QStringLiteral("SELECT b, b_ent FROM %1 WHERE a = ?").arg(jt);
        else
            sqls << QStringLiteral("SELECT a, a_ent FROM %1 WHERE b = ?").arg(jt);
    } else {
        for (const EntityDescription* e : relationship->destinationEntity()->concreteEntities(true)) {
            // A link index put off by a bulk write is built before a look-up through it.
            if (!buildPutOffIndex(tableForEntity(e), columnForToOne(inverse), error))
                return false;
            // A table holds rows of one entity, so its code is written into the query as a
            // constant. The result then has the same two columns as the join-table queries, and
            // one loop reads both.
            sqls << QStringLiteral("SELECT pk, %1 FROM %2 WHERE %3 = ?")
                        .arg(m_entityCodes.value(e))
                        .arg(q(tableForEntity(e)), q(columnForToOne(inverse)));
        }
    }
    for (const QString& sql : std::as_const(sqls)) {
        sqlite3_stmt* s = statement(sql, error);
        if (!s)
            return false;
        StatementReset reset{s};
        sqlite3_bind_int64(s, 1, owner.pk);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (const EntityDescription* e = m_entitiesByCode.value(sqlite3_column_int(s, 1)))
                refs->append(ObjectRef{sqlite3_column_int64(s, 0), e});
        }
        if (rc != SQLITE_DONE)
            return setError(error, readError(rc, QStringLiteral("Loading a relationship")));
    }
    return true;
}

// Fills `refs` by the owner's key, which each query returns as its third column. Owners without
// links get no entry. An owner should be listed once: listed in two different batches, it would
// collect its links twice.
bool SQLiteStore::toManyRefsOfOwners(const RelationshipDescription* relationship, const QList<ObjectRef>& owners,
                                     QHash<qint64, QList<ObjectRef>>* refs, Error* error)
{
    std::lock_guard lock(m_lock);
    if (owners.isEmpty())
        return true;
    // The statements of toManyRefs() with a full batch of owners each (the last batch repeats its
    // last key), so they stay few and cached; per owner the rows come in the same order.
    const RelationshipDescription* inverse = relationship->inverseRelationship();
    QString params = QStringLiteral("?");
    for (int i = 1; i < kLoadBatch; ++i)
        params += QStringLiteral(",?");
    QStringList sqls;
    if (relationship->isManyToMany()) {
        const QString jt = q(relationship->joinTableName());
        if (relationship->isJoinOwner())
            sqls << QStringLiteral("SELECT b, b_ent, a FROM %1 WHERE a IN (%2)").arg(jt, params);
        else
            sqls << QStringLiteral("SELECT a, a_ent, b FROM %1 WHERE b IN (%2)").arg(jt, params);
    } else {
        for (const EntityDescription* e : relationship->destinationEntity()->concreteEntities(true)) {
            if (!buildPutOffIndex(tableForEntity(e), columnForToOne(inverse), error))
                return false;
            sqls << QStringLiteral("SELECT pk, %1, %4 FROM %2 WHERE %3 IN (%5)")
                        .arg(m_entityCodes.value(e))
                        .arg(q(tableForEntity(e)), q(columnForToOne(inverse)), q(columnForToOne(inverse)), params);
        }
    }
    for (const QString& sql : std::as_const(sqls)) {
        sqlite3_stmt* s = statement(sql, error);
        if (!s)
            return false;
        for (qsizetype start = 0; start < owners.size(); start += kLoadBatch) {
            const qsizetype n = std::min<qsizetype>(kLoadBatch, owners.size() - start);
            // Lives inside the loop, so the statement is reset after each batch. SQLite does not
            // accept new parameters for a statement that has been stepped and not reset.
            StatementReset reset{s};
            for (int i = 0; i < kLoadBatch; ++i)
                sqlite3_bind_int64(s, i + 1, owners[start + std::min<qsizetype>(i, n - 1)].pk);
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                if (const EntityDescription* e = m_entitiesByCode.value(sqlite3_column_int(s, 1)))
                    (*refs)[sqlite3_column_int64(s, 2)].append(ObjectRef{sqlite3_column_int64(s, 0), e});
            }
            if (rc != SQLITE_DONE)
                return setError(error, readError(rc, QStringLiteral("Loading a relationship")));
        }
    }
    return true;
}

// Looks in the table of ref.entity alone, so a record stored under a sub-entity is not found
// through its parent. An abstract entity has no table, and the answer is then no without an error.
bool SQLiteStore::rowExists(const ObjectRef& ref, bool* exists, Error* error)
{
    std::lock_guard lock(m_lock);
    *exists = false;
    if (ref.entity->isAbstract())
        return true;
    sqlite3_stmt* s = statement(QStringLiteral("SELECT 1 FROM %1 WHERE pk = ?").arg(q(tableForEntity(ref.entity))), error);
    if (!s)
        return false;
    StatementReset reset{s};
    sqlite3_bind_int64(s, 1, ref.pk);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        *exists = true;
    else if (rc != SQLITE_DONE)
        return setError(error, readError(rc, QStringLiteral("Looking up a record")));
    return true;
}

// One SELECT per entity, joined by UNION ALL. Each has the table alias t, which the condition may
// use, and contains the condition again, so its parameters must be bound once per entity. The
// first two columns are the key and the entity code.
QString SQLiteStore::fetchSql(const StoreFetch& f, bool withValues) const
{
    QStringList selects;
    for (const EntityDescription* e : f.entities) {
        QString sel = QStringLiteral("SELECT pk, %1 AS ent").arg(m_entityCodes.value(e));
        if (withValues)
            sel += QStringLiteral(", ") + selectColumns(e);
        // Sort columns ride along under fixed names so the compound ORDER BY can name them.
        for (int i = 0; i < f.order.size(); ++i)
            sel += QStringLiteral(", %1 AS s%2").arg(f.order[i].section(u' ', 0, 0)).arg(i);
        sel += QStringLiteral(" FROM ") + q(tableForEntity(e)) + QStringLiteral(" AS t");
        if (!f.where.isEmpty())
            sel += QStringLiteral(" WHERE ") + f.where;
        selects << sel;
    }
    QString sql = selects.join(QStringLiteral(" UNION ALL "));
    if (!f.order.isEmpty()) {
        QStringList terms;
        for (int i = 0; i < f.order.size(); ++i) {
            // An order term is an expression without spaces, then its direction. A first term of
            // t."name" DESC is selected as s0, and the compound query ends in ORDER BY s0 DESC.
            QString rest = f.order[i].section(u' ', 1);
            terms << QStringLiteral("s%1 %2").arg(i).arg(rest);
        }
        sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    // SQLite takes an OFFSET only after a LIMIT, and -1 means no limit there. A limit of 0 in the
    // request means none: with offset 20 the text becomes LIMIT -1 OFFSET 20.
    if (f.limit > 0 || f.offset > 0)
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(f.limit > 0 ? f.limit : -1).arg(f.offset);
    return sql;
}

// Appends the references in query order and, when values were asked for and one entity is fetched,
// the rows alongside. `rows` stays untouched when several entities are fetched, so callers must be
// ready to load those values separately.
bool SQLiteStore::fetch(const StoreFetch& f, QList<ObjectRef>* refs, std::vector<StoreRow>* rows, Error* error)
{
    std::lock_guard lock(m_lock);
    if (f.entities.isEmpty())
        return true;
    // Values come back only for a single table; sub-entities need their own columns.
    const bool withValues = f.withValues && rows && f.entities.size() == 1;
    sqlite3_stmt* s = statement(fetchSql(f, withValues), error);
    if (!s)
        return false;
    StatementReset reset{s};
    int index = 1;
    // The condition appears once per SELECT, so its parameters are bound over again for each. Two
    // entities and three parameters make six placeholders, bound as 1 to 3 and 4 to 6.
    for (qsizetype t = 0; t < f.entities.size(); ++t)
        for (const QVariant& p : f.params)
            bindParam(s, index++, p);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const ObjectRef ref{sqlite3_column_int64(s, 0), m_entitiesByCode.value(sqlite3_column_int(s, 1))};
        refs->append(ref);
        if (withValues) {
            StoreRow row;
            row.ref = ref;
            readRow(s, 2, ref.entity, &row);
            rows->push_back(std::move(row));
        }
    }
    if (rc != SQLITE_DONE)
        return setError(error, readError(rc, QStringLiteral("Fetching")));
    return true;
}

namespace {

// Runs one query on a read-only connection opened for it; `row` takes each result row.
bool readOnOwnConnection(const QString& file, const QString& sql, const std::function<void(sqlite3_stmt*)>& row, Error* error,
                         Error (*errorFrom)(sqlite3*, int, const QString&, const QString&))
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* s = nullptr;
    // The error is made first, since its message is read from the connection closed here. `s` is
    // still null when opening or preparing failed, which sqlite3_finalize() accepts.
    const auto fail = [&](const QString& what) {
        const Error e = errorFrom(db, rc, file, what);
        sqlite3_finalize(s);
        sqlite3_close_v2(db);
        return setError(error, e);
    };
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("Opening the store"));
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Functions belong to a connection, so the ones registered for the store's own connection do
    // not exist on this one.
    PredicateSqlCompiler::registerFunctions(db);
    const QByteArray utf8 = sql.toUtf8();
    rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &s, nullptr);
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("Fetching"));
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        row(s);
    if (rc != SQLITE_DONE)
        return fail(QStringLiteral("Fetching"));
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return true;
}

} // namespace

// A second connection finds the same data by file name, which a database in memory cannot offer.
// The callers hold m_lock while they ask and while they build the SQL.
bool SQLiteStore::canReadOnOwnConnection() const
{
    // A store opened read-only may be read through a file name this one does not know.
    return m_db && !isReadOnly() && !path().isEmpty() && path() != QLatin1String(":memory:");
}

// Returns a function that runs the fetch later, on any thread, without the store: it carries
// copies of the path, the SQL and the code table. The result is empty when that is not possible,
// so the caller has to test it and use fetch() instead. It sees what is committed when it runs,
// not changes still inside an open transaction.
PersistentStore::RefsReader SQLiteStore::refsReaderOnOwnConnection(const StoreFetch& f) const
{
    std::lock_guard lock(m_lock);
    // Conditions may bind values that live with the caller.
    if (!canReadOnOwnConnection() || f.entities.isEmpty() || !f.params.isEmpty())
        return {};
    // The code table is copied, but the entity descriptions it points to belong to the model. The
    // model has to live as long as the returned function is used.
    return [file = path(), sql = fetchSql(f, false), entities = m_entitiesByCode](QList<ObjectRef>* refs, Error* error) {
        return readOnOwnConnection(
            file, sql,
            [&](sqlite3_stmt* s) {
                refs->append(ObjectRef{sqlite3_column_int64(s, 0), entities.value(sqlite3_column_int(s, 1))});
            },
            error, &SQLiteStore::errorFromSqlite);
    };
}

// The same arrangement for one text column: pairs of key and text, in key order. An empty function
// comes back unless the attribute is a stored string of this concrete entity. NULL is delivered as
// a null QString.
SQLiteStore::TextsReader SQLiteStore::textsReaderOnOwnConnection(const EntityDescription* entity,
                                                                 const AttributeDescription* attribute) const
{
    std::lock_guard lock(m_lock);
    if (!canReadOnOwnConnection() || attribute->isTransient() || attribute->attributeType() != AttributeDescription::Type::String
        || entity->attributeIndex(attribute) < 0 || entity->isAbstract())
        return {};
    const QString sql = QStringLiteral("SELECT pk, %1 FROM %2 ORDER BY pk").arg(q(columnForAttribute(attribute)), q(tableForEntity(entity)));
    return [file = path(), sql](std::vector<std::pair<qint64, QString>>* texts, Error* error) {
        return readOnOwnConnection(
            file, sql,
            [&](sqlite3_stmt* s) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
                texts->emplace_back(sqlite3_column_int64(s, 0),
                                    text ? QString::fromUtf8(text, sqlite3_column_bytes(s, 1)) : QString());
            },
            error, &SQLiteStore::errorFromSqlite);
    };
}

// Reads one to-one link together with several texts of each record; records without the link are
// left out. One attribute that is not a stored string of the entity is enough for an empty
// function, so the caller never gets rows with missing texts.
SQLiteStore::LinkedTextsReader SQLiteStore::linkedTextsReaderOnOwnConnection(const EntityDescription* entity,
                                                                             const RelationshipDescription* link,
                                                                             const QList<const AttributeDescription*>& attributes) const
{
    std::lock_guard lock(m_lock);
    if (!canReadOnOwnConnection() || !link || link->isToMany() || entity->relationshipIndex(link) < 0 || entity->isAbstract())
        return {};
    QStringList columns;
    for (const AttributeDescription* a : attributes) {
        if (!a || a->isTransient() || a->attributeType() != AttributeDescription::Type::String || entity->attributeIndex(a) < 0)
            return {};
        columns << q(columnForAttribute(a));
    }
    QString sql = QStringLiteral("SELECT pk, %1").arg(q(columnForToOne(link)));
    for (const QString& c : std::as_const(columns))
        sql += QStringLiteral(", ") + c;
    sql += QStringLiteral(" FROM %1 WHERE %2 IS NOT NULL ORDER BY pk").arg(q(tableForEntity(entity)), q(columnForToOne(link)));
    return [file = path(), sql, count = int(columns.size())](std::vector<LinkedTexts>* rows, Error* error) {
        return readOnOwnConnection(
            file, sql,
            [&](sqlite3_stmt* s) {
                LinkedTexts row;
                row.pk = sqlite3_column_int64(s, 0);
                row.link = sqlite3_column_int64(s, 1);
                row.texts.reserve(count);
                for (int i = 0; i < count; ++i) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 2 + i));
                    // The texts start at column 2, after the key and the link. A NULL still adds
                    // an entry, so position i in row.texts always belongs to attribute i.
                    row.texts.append(text ? QString::fromUtf8(text, sqlite3_column_bytes(s, 2 + i)) : QString());
                }
                rows->push_back(std::move(row));
            },
            error, &SQLiteStore::errorFromSqlite);
    };
}

// Collects pairs of record and target for one relationship. The keys rise within an entity but
// start over with the next one. The entities must be concrete, since an abstract one has no table
// to read.
bool SQLiteStore::toOneLinks(const QList<const EntityDescription*>& entities, const RelationshipDescription* relationship,
                             std::vector<std::pair<ObjectRef, ObjectRef>>* links, Error* error)
{
    std::lock_guard lock(m_lock);
    for (const EntityDescription* e : entities) {
        sqlite3_stmt* s = statement(QStringLiteral("SELECT pk, %1, %2 FROM %3 WHERE %1 IS NOT NULL ORDER BY pk")
                                        .arg(q(columnForToOne(relationship)), q(columnForToOneEntity(relationship)),
                                             q(tableForEntity(e))),
                                    error);
        if (!s)
            return false;
        StatementReset reset{s};
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (const EntityDescription* target = m_entitiesByCode.value(sqlite3_column_int(s, 2)))
                links->emplace_back(ObjectRef{sqlite3_column_int64(s, 0), e}, ObjectRef{sqlite3_column_int64(s, 1), target});
        }
        if (rc != SQLITE_DONE)
            return setError(error, readError(rc, QStringLiteral("Fetching")));
    }
    return true;
}

// Delivers a table as two flat lists in key order, without the keys themselves. With two
// attributes, the values of the fourth record are at positions 6 and 7; links are laid out in the
// same way by the number of relationships.
bool SQLiteStore::valuesAndLinks(const EntityDescription* entity, const QList<const AttributeDescription*>& attributes,
                                 const QList<const RelationshipDescription*>& toOnes, QVariantList* values,
                                 std::vector<ObjectRef>* links, Error* error)
{
    std::lock_guard lock(m_lock);
    QStringList columns{QStringLiteral("pk")};
    for (const AttributeDescription* a : attributes)
        columns << q(columnForAttribute(a));
    for (const RelationshipDescription* r : toOnes)
        columns << q(columnForToOne(r)) << q(columnForToOneEntity(r));
    sqlite3_stmt* s = statement(QStringLiteral("SELECT %1 FROM %2 ORDER BY pk").arg(columns.join(u','), q(tableForEntity(entity))),
                                error);
    if (!s)
        return false;
    StatementReset reset{s};
    const int count = int(attributes.size());
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int i = 0; i < count; ++i)
            values->append(columnValue(s, 1 + i, attributes[i]->attributeType()));
        for (int i = 0; i < toOnes.size(); ++i) {
            // Column 0 is the key, then come the attributes, then two columns per link. With two
            // attributes the first link is in columns 3 and 4 and the second in 5 and 6, as 1 + 2
            // + 2 * 1 = 5.
            const int column = 1 + count + 2 * i;
            const EntityDescription* target = sqlite3_column_type(s, column) == SQLITE_NULL
                                                  ? nullptr
                                                  : m_entitiesByCode.value(sqlite3_column_int(s, column + 1));
            // A missing link or an unknown entity code still adds an empty reference, which keeps
            // the positions in the flat list regular.
            links->push_back(target ? ObjectRef{sqlite3_column_int64(s, column), target} : ObjectRef{});
        }
    }
    if (rc != SQLITE_DONE)
        return setError(error, readError(rc, QStringLiteral("Fetching")));
    return true;
}

// The same flat layout as valuesAndLinks(), for attributes alone. The fixed order by key lets the
// results of separate calls be lined up, as long as the table did not change between them.
bool SQLiteStore::fetchAttributeValues(const EntityDescription* entity,
                                       const QList<const AttributeDescription*>& attributes, QVariantList* values,
                                       Error* error)
{
    std::lock_guard lock(m_lock);
    if (attributes.isEmpty())
        return true;
    QStringList columns;
    for (const AttributeDescription* a : attributes)
        columns << q(columnForAttribute(a));
    sqlite3_stmt* s = statement(QStringLiteral("SELECT %1 FROM %2 ORDER BY pk").arg(columns.join(u','), q(tableForEntity(entity))),
                                error);
    if (!s)
        return false;
    StatementReset reset{s};
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        for (int i = 0; i < attributes.size(); ++i)
            values->append(columnValue(s, i, attributes[i]->attributeType()));
    if (rc != SQLITE_DONE)
        return setError(error, readError(rc, QStringLiteral("Fetching")));
    return true;
}

// Adds up one count per entity table; the limit, offset and order of the request play no part. The
// parameters are bound again for each table, because each has its own statement.
bool SQLiteStore::count(const StoreFetch& f, qint64* result, Error* error)
{
    std::lock_guard lock(m_lock);
    *result = 0;
    for (const EntityDescription* e : f.entities) {
        sqlite3_stmt* s = nullptr;
        if (f.where.isEmpty())
            s = entityStatement(e, EntityStatement::CountAll, error);
        else
            s = statement(QStringLiteral("SELECT count(*) FROM %1 AS t WHERE %2").arg(q(tableForEntity(e)), f.where), error);
        if (!s)
            return false;
        StatementReset reset{s};
        int index = 1;
        for (const QVariant& p : f.params)
            bindParam(s, index++, p);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW)
            return setError(error, readError(rc, QStringLiteral("Counting")));
        *result += sqlite3_column_int64(s, 0);
    }
    return true;
}

// The seed is fixed at 0, so equal bytes give equal hashes in separate calls and a caller can
// compare its own texts with those of fetchTextHashes(). Different texts may share a hash, so a
// match still has to be confirmed on the text.
quint64 SQLiteStore::textHash(QByteArrayView utf8)
{
    return quint64(qHashBits(utf8.data(), size_t(utf8.size()), 0));
}

bool SQLiteStore::fetchTextHashes(const EntityDescription* entity, const AttributeDescription* attribute,
                                  std::vector<std::pair<quint64, qint64>>* hashes, Error* error)
{
    if (attribute->isTransient() || attribute->attributeType() != AttributeDescription::Type::String
        || entity->attributeIndex(attribute) < 0 || entity->isAbstract())
        return setError(error, Error(Error::CocoaDomain, 134060,
                                     QStringLiteral("The entity \"%1\" stores no text \"%2\".").arg(entity->name(), attribute->name())));
    std::lock_guard lock(m_lock);
    sqlite3_stmt* s = statement(QStringLiteral("SELECT pk, %1 FROM %2").arg(q(columnForAttribute(attribute)), q(tableForEntity(entity))),
                                error);
    if (!s)
        return false;
    StatementReset reset{s};
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        // Hashed straight from SQLite's buffer, without building a QString for each row. A NULL is
        // hashed as zero bytes, just as an empty text is.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const qsizetype length = text ? sqlite3_column_bytes(s, 1) : 0;
        hashes->emplace_back(textHash(QByteArrayView(text, length)), sqlite3_column_int64(s, 0));
    }
    if (rc != SQLITE_DONE)
        return setError(error, readError(rc, QStringLiteral("Fetching")));
    return true;
}

// Moves the counter in the file forward and takes the keys in between. With 500 stored and a count
// of 64, the file then says 564 and this connection hands out 500 to 563. On failure the key
// members stay as they were and false is returned.
bool SQLiteStore::reserveKeys(qint64 count)
{
    // Reserve a block in the file so another connection to it never hands out the same keys. Inside
    // a write-ahead transaction the reservation becomes part of it.
    releaseReadTransaction();
    const bool own = !m_writeAheadOpen;
    if (own && !exec(QStringLiteral("BEGIN IMMEDIATE"), nullptr))
        return false;
    Error e;
    sqlite3_stmt* s = statement(QStringLiteral("SELECT next_pk FROM gnr_store WHERE id = 1"), &e);
    qint64 stored = 0;
    if (s) {
        StatementReset reset{s};
        if (sqlite3_step(s) == SQLITE_ROW)
            stored = sqlite3_column_int64(s, 0);
    }
    if (stored > 0) {
        sqlite3_stmt* u = statement(QStringLiteral("UPDATE gnr_store SET next_pk = ? WHERE id = 1"), &e);
        if (u) {
            StatementReset reset{u};
            qint64 start = 0;
            {
                std::lock_guard keys(m_keyLock);
                // Keys handed out without a reservation may lie beyond the stored counter.
                // Starting at the larger of the two avoids giving them out again.
                start = std::max(stored, m_nextPk);
            }
            sqlite3_bind_int64(u, 1, start + count);
            // A COMMIT belongs here only if this method began the transaction. The members below
            // change after it succeeded, so they never claim a block that the file did not record.
            if (sqlite3_step(u) == SQLITE_DONE && (!own || exec(QStringLiteral("COMMIT"), nullptr))) {
                std::lock_guard keys(m_keyLock);
                m_nextPk = start;
                m_reservedEnd = start + count;
                return true;
            }
        }
    }
    if (own)
        exec(QStringLiteral("ROLLBACK"), nullptr);
    return false;
}

// Most calls take the next key of the reserved block under the small lock alone. When the block is
// used up, m_lock is taken first and m_keyLock inside it; other methods that need both keep this
// order, which rules out a deadlock between them.
qint64 SQLiteStore::newPrimaryKey()
{
    {
        // Keys already reserved come without the connection, which a worker may be using.
        std::lock_guard keys(m_keyLock);
        if (m_nextPk < m_reservedEnd)
            return m_nextPk++;
    }
    std::lock_guard lock(m_lock);
    if (!reserveKeys(m_reserveBlock)) {
        std::lock_guard keys(m_keyLock);
        if (m_nextPk >= m_reservedEnd)
            m_reservedEnd = m_nextPk + 1;   // a read-only or busy file: this connection's saves fail anyway
    }
    // The block doubles with each refill up to 65536, so long runs of new records seldom need a
    // write to the file. With a first block of 64, the next ones would be 128 and 256.
    m_reserveBlock = std::min<qint64>(m_reserveBlock * 2, 65536);
    std::lock_guard keys(m_keyLock);
    return m_nextPk++;
}

void SQLiteStore::reservePrimaryKeys(qint64 count)
{
    std::lock_guard lock(m_lock);
    qint64 left = 0;
    {
        std::lock_guard keys(m_keyLock);
        left = m_reservedEnd - m_nextPk;
    }
    // A new block starts at the counter in the file, so the remainder of the old one is skipped.
    // With 10 keys left and 50 wanted, those 10 are not handed out, and gaps in the keys do no
    // harm.
    if (count > left)
        (void)reserveKeys(count);
}

// Writes the metadata and nothing else of the store record. It runs inside the transaction of a
// save, which rolls back if the metadata cannot be encoded.
bool SQLiteStore::writeStoreInfo(Error* error)
{
    sqlite3_stmt* s = statement(QStringLiteral("UPDATE gnr_store SET metadata = ? WHERE id = 1"), error);
    if (!s)
        return false;
    StatementReset reset{s};
    const auto encoded = StoreMetadataCoding::encode(m_metadata, error);
    if (!encoded)
        return false;
    const QByteArray& data = *encoded;
    sqlite3_bind_blob(s, 1, data.constData(), int(data.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE)
        return setError(error, lastError(rc, QStringLiteral("Writing the metadata")));
    return true;
}

// Drops the indexes of a table without rows and appends each as table name and CREATE text. A
// table that already has rows is left alone and still counts as success. Must run inside a
// transaction, so that a rollback brings the indexes back.
bool SQLiteStore::dropIndexesOfEmptyTable(const EntityDescription* entity,
                                          QList<QPair<QString, QByteArray>>* createStatements,
                                          const QSet<QString>& keptColumns, Error* error)
{
    const QString table = tableForEntity(entity);
    sqlite3_stmt* probe = statement(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(q(table)), error);
    if (!probe)
        return false;
    bool empty = false;
    {
        StatementReset reset{probe};
        const int rc = sqlite3_step(probe);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return setError(error, lastError(rc, QStringLiteral("Reading a table")));
        empty = rc == SQLITE_DONE;
    }
    if (!empty)
        return true;
    // The condition on sql leaves out the indexes SQLite made for its own constraints, which
    // cannot be dropped. The recorded text is kept as it is, so the rebuilt index matches what
    // checkSchema() expects.
    sqlite3_stmt* list = statement(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                                  "AND tbl_name = ? AND sql IS NOT NULL"),
                                   error);
    if (!list)
        return false;
    QList<QPair<QString, QByteArray>> indexes;
    {
        // The list is read to its end and the statement reset before the first DROP, because the
        // drops change the very table being read.
        StatementReset reset{list};
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(list, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(list)) == SQLITE_ROW)
            indexes.append({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0))),
                            QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(list, 1)))});
        if (rc != SQLITE_DONE)
            return setError(error, lastError(rc, QStringLiteral("Reading the schema")));
    }
    QSet<QByteArray> kept;
    for (const QString& column : keptColumns)
        kept.insert(QStringLiteral("ON %1 (%2)").arg(q(table), q(column)).toUtf8());
    for (const auto& [name, sql] : std::as_const(indexes)) {
        bool keep = false;
        for (const QByteArray& tail : std::as_const(kept))
            keep = keep || sql.endsWith(tail);
        if (keep)
            continue;
        if (!exec(QStringLiteral("DROP INDEX %1").arg(q(name)), error))
            return false;
        createStatements->append({table, sql});
    }
    return true;
}

// With `onlyFilledTables` the indexes of tables that are still empty stay in the list for a later
// call; without it all are built. If table A has rows and B has none, A's indexes are built and
// the list keeps B's. On failure the list is left unchanged.
bool SQLiteStore::buildDeferredIndexes(QList<QPair<QString, QByteArray>>* indexes, bool onlyFilledTables, Error* error)
{
    QList<QPair<QString, QByteArray>> later;
    // Remembers the answer for each table, so a table with several indexes is probed once.
    QHash<QString, bool> filled;
    for (const auto& [table, sql] : std::as_const(*indexes)) {
        if (onlyFilledTables) {
            auto known = filled.find(table);
            if (known == filled.end()) {
                sqlite3_stmt* probe = statement(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(q(table)), error);
                if (!probe)
                    return false;
                StatementReset reset{probe};
                const int rc = sqlite3_step(probe);
                if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                    return setError(error, lastError(rc, QStringLiteral("Reading a table")));
                known = filled.insert(table, rc == SQLITE_ROW);
            }
            if (!*known) {
                later.append({table, sql});
                continue;
            }
        }
        if (!exec(QString::fromUtf8(sql), error))
            return false;
    }
    *indexes = later;
    return true;
}

// Covers rows that arrive with the save itself, not those written ahead. Fewer than 1000 rows in
// total cannot reach the limit for a single entity, so most small saves leave at the first test.
bool SQLiteStore::deferIndexesForBulkInsert(const StoreSaveRequest& request, QList<QByteArray>* createStatements,
                                            Error* error)
{
    if (request.inserted.size() < size_t(kBulkInsertRows))
        return true;
    QHash<const EntityDescription*, qsizetype> counts;
    const EntityDescription* last = nullptr;
    qsizetype* lastCount = nullptr;
    for (const StoreRow& row : request.inserted) {
        // Rows of one entity usually follow each other, and this saves a hash look-up for each.
        // The pointer into the hash stays good because the hash grows only here, where the pointer
        // is set anew.
        if (row.ref.entity != last) {
            last = row.ref.entity;
            lastCount = &counts[last];
        }
        ++*lastCount;
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() < kBulkInsertRows)
            continue;
        QList<QPair<QString, QByteArray>> dropped;
        if (!dropIndexesOfEmptyTable(it.key(), &dropped, {}, error))
            return false;
        for (const auto& index : std::as_const(dropped))
            createStatements->append(index.second);
    }
    return true;
}

// Placeholder 1 is the key and the rest follow from 2, as in the Insert statement. The caller has
// the transaction open and must roll back on failure, because rows before the failing one are
// already in it.
bool SQLiteStore::insertRows(const std::vector<StoreRow>& rows, Error* error)
{
    for (const StoreRow& row : rows) {
        sqlite3_stmt* st = entityStatement(row.ref.entity, EntityStatement::Insert, error);
        if (!st)
            return false;
        sqlite3_bind_int64(st, 1, row.ref.pk);
        bindRow(st, 2, row);
        // Every use binds all parameters anew, so the bindings need no clearing between rows.
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            return setError(error, lastError(rc, QStringLiteral("Inserting a record")));
    }
    return true;
}

QSet<QString> SQLiteStore::indexesToKeepGrowing(const EntityDescription* entity, const std::vector<StoreRow>& rows) const
{
    // An index takes rows in place cheaply when its keys come in order or repeat: values shared by
    // many rows and values that rise row by row (identifiers made in order). Keys that are nearly all
    // different and come in no order land all over the index, on more pages than the cache holds once
    // the table is large; those are built once, sorted. The first rows of the table tell which is which.
    QSet<QString> kept;
    constexpr size_t kSample = 2000;
    std::vector<const StoreRow*> sample;
    for (const StoreRow& row : rows) {
        if (row.ref.entity != entity)
            continue;
        sample.push_back(&row);
        if (sample.size() == kSample)
            break;
    }
    const auto& relationships = entity->relationships();
    // Too few rows to judge how the keys arrive. The link indexes stay and the indexes on
    // attributes are put off.
    if (sample.size() < 100) {
        for (const RelationshipDescription* r : relationships)
            if (!r->isToMany())
                kept.insert(columnForToOne(r));
        return kept;
    }
    // Links mostly point to records made just before the rows (an event's person) or to a few shared
    // ones (its place): those keys rise or repeat. Links chosen among thousands of records in no order
    // (a citation's source) are put off like other keys; a look-up through one builds it first.
    size_t position = 0;
    for (const RelationshipDescription* r : relationships) {
        if (r->isToMany())
            continue;
        QSet<qint64> distinct;
        size_t rising = 0;
        qint64 previous = -1;
        for (const StoreRow* row : sample) {
            // `position` counts to-one relationships only, like the entries of toOnes. A row with
            // fewer entries counts as having key 0, so many such rows look like one repeated
            // value.
            const qint64 key = position < row->toOnes.size() ? row->toOnes[position].pk : 0;
            distinct.insert(key);
            if (key >= previous)
                ++rising;
            previous = key;
        }
        // Keeps the index if fewer than a quarter of the keys are different or about 95 percent do
        // not fall. In a full sample of 2000 rows that means at most 499 distinct keys, or at
        // least 1900 rising ones, since 1900 * 20 = 38000 reaches 1999 * 19 = 37981.
        if (size_t(distinct.size()) * 4 < sample.size() || rising * 20 >= (sample.size() - 1) * 19)
            kept.insert(columnForToOne(r));
        ++position;
    }
    const auto& attributes = entity->attributes();
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (!attributes[i]->isIndexed() || attributes[i]->isTransient())
            continue;
        QSet<QString> distinct;
        size_t rising = 0;
        const QVariant* previous = nullptr;
        for (const StoreRow* row : sample) {
            const QVariant& value = row->values().at(qsizetype(i));
            distinct.insert(value.isValid() ? value.toString() : QString());
            // Unlike the links above, only a strictly larger value counts as rising here, and the
            // first row has nothing to be compared with. Columns with many repeats are caught by
            // the distinct count instead.
            if (previous && QVariant::compare(*previous, value) == QPartialOrdering::Less)
                ++rising;
            previous = &value;
        }
        if (size_t(distinct.size()) * 4 < sample.size() || rising * 20 >= (sample.size() - 1) * 19)
            kept.insert(columnForAttribute(attributes[i]));
    }
    return kept;
}

// Inserts rows before the save that will commit them. The transaction stays open between calls, so
// an error here also takes away the rows of earlier calls. Rows written this way must not be in
// the later request's inserted list, as their keys would clash.
bool SQLiteStore::writeAhead(const std::vector<StoreRow>& rows, bool buildIndexes, Error* error)
{
    std::lock_guard lock(m_lock);
    releaseReadTransaction();
    Error e;
    if (!m_writeAheadOpen) {
        // The whole bulk write is one transaction: a failure or a crash before the save leaves the file
        // as it was, the dropped indexes included.
        m_writeAheadLeftWal = leaveWal();
        // The journal mode was changed just before, because SQLite does not change it inside a
        // transaction. If the transaction cannot start, the mode is put back at once.
        if (!exec(QStringLiteral("BEGIN IMMEDIATE"), &e)) {
            if (m_writeAheadLeftWal)
                returnToWal();
            return setError(error, e);
        }
        m_writeAheadOpen = true;
        // A bulk write only appends rows: a small page cache spills to the file as it fills, and the
        // room the reading cache would take is left to the records of the work.
        setCacheKiB(kBulkWriteCacheKiB);
    }
    // Which indexes of a table to put off is decided when its first rows come: only they show how
    // its keys arrive (families, for one, come long after the write began).
    const EntityDescription* last = nullptr;
    for (const StoreRow& row : rows) {
        if (row.ref.entity == last)
            continue;
        last = row.ref.entity;
        if (std::find(m_writeAheadDecided.cbegin(), m_writeAheadDecided.cend(), last) != m_writeAheadDecided.cend())
            continue;
        // Recorded before the drop, so each entity is judged once per bulk write, from the rows of
        // the call that first brings it. Later calls find it in the list and leave its indexes as
        // they are.
        m_writeAheadDecided.push_back(last);
        if (!dropIndexesOfEmptyTable(last, &m_writeAheadIndexes, indexesToKeepGrowing(last, rows), &e)) {
            rollbackWriteAhead();
            return setError(error, e);
        }
    }
    // With `buildIndexes` the postponed indexes of tables that have rows by now are built, so that
    // look-ups can use them. Those of tables still empty keep waiting for their rows.
    if (!insertRows(rows, &e) || (buildIndexes && !buildDeferredIndexes(&m_writeAheadIndexes, true, &e))) {
        rollbackWriteAhead();
        return setError(error, e);
    }
    return true;
}

void SQLiteStore::setCacheKiB(int kib)
{
    // SQLite reads a negative cache size as KiB and a positive one as a number of pages. The minus
    // sign makes the setting independent of the page size.
    exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kib), nullptr);
}

// Call this after COMMIT or ROLLBACK, since going back to the log mode is not possible inside a
// transaction. It also empties the lists of indexes and of decided entities, so the next bulk
// write judges its tables afresh.
void SQLiteStore::endWriteAhead()
{
    m_writeAheadOpen = false;
    m_writeAheadIndexes.clear();
    m_writeAheadDecided.clear();
    setCacheKiB(readingCacheKiB());
    if (m_writeAheadLeftWal)
        returnToWal();
    m_writeAheadLeftWal = false;
}

// Gives up everything since the first writeAhead() call, and does nothing when no such write is
// open. save() does not need it after an error, as saveInTransaction() rolls back by itself.
void SQLiteStore::rollbackWriteAhead()
{
    std::lock_guard lock(m_lock);
    if (!m_writeAheadOpen)
        return;
    exec(QStringLiteral("ROLLBACK"), nullptr);
    endWriteAhead();
}

QString SQLiteStore::journalMode(const char* pragma)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, pragma, -1, &stmt, nullptr) != SQLITE_OK)
        return {};
    QString mode;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return mode;
}

bool SQLiteStore::leaveWalForBulkSave(const StoreSaveRequest& request)
{
    // The size is tested first, so an ordinary save does not touch the journal mode at all.
    return request.inserted.size() >= size_t(kBulkJournalRows) && leaveWal();
}

bool SQLiteStore::leaveWal()
{
    // In WAL mode every page of a large write is written twice: to the log, then by the checkpoint into
    // the file. A rollback journal records only the pages that already held data, so filling a new store
    // writes each page once. Leaving WAL needs the only connection to the file; otherwise nothing changes.
    if (path() == QLatin1String(":memory:") || isReadOnly() || journalMode("PRAGMA journal_mode") != QLatin1String("wal"))
        return false;
    // Without waiting, a file that another connection has open answers at once and the save goes
    // on in log mode. With the normal time-out it would stall for up to ten seconds.
    sqlite3_busy_timeout(m_db, 0);
    const bool left = journalMode("PRAGMA journal_mode=DELETE") == QLatin1String("delete");
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (left)
        exec(QStringLiteral("PRAGMA synchronous=FULL"), nullptr);   // NORMAL is only safe with the log
    return left;
}

void SQLiteStore::returnToWal()
{
    if (journalMode("PRAGMA journal_mode=WAL") != QLatin1String("wal"))
        qWarning("SQLiteStore: %s stays in rollback-journal mode until it is opened again", qPrintable(path()));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"), nullptr);
}

// Writes the request as one transaction, so after a failure none of it is in the file. A held read
// transaction ends first, because the write needs to begin its own. If rows were written ahead,
// they are committed or lost together with this request.
bool SQLiteStore::save(const StoreSaveRequest& request, Error* error)
{
    std::lock_guard lock(m_lock);
    releaseReadTransaction();
    if (m_writeAheadOpen) {
        // Completes the transaction that the rows written ahead are in, whatever the outcome.
        const bool saved = saveInTransaction(request, error);
        endWriteAhead();
        return saved;
    }
    // The mode changes before the transaction begins and changes back after it has ended, whether
    // the save worked or not.
    const bool outsideWal = leaveWalForBulkSave(request);
    const bool saved = saveInTransaction(request, error);
    if (outsideWal)
        returnToWal();
    // A failed write (a full disk, most often) leaves the log as long as it grew: give that room back.
    if (!saved && m_isOwnFile && path() != QLatin1String(":memory:") && !isReadOnly())
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return saved;
}

// Works in a fixed order: deletions, insertions, postponed indexes, updates, join rows, the key
// counter and the metadata, then the COMMIT. The transaction is either begun here or already open
// from writeAhead(), and an error after that point rolls it back.
bool SQLiteStore::saveInTransaction(const StoreSaveRequest& request, Error* error)
{
    if (!m_writeAheadOpen && !exec(QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    // `e` holds its own copy of the message by now, so the ROLLBACK on the same connection cannot
    // change what is reported.
    auto fail = [&](const Error& e) {
        exec(QStringLiteral("ROLLBACK"), nullptr);
        return setError(error, e);
    };
    Error e;
    // Every use binds all parameters anew, so the bindings need no clearing between rows.
    auto run = [&](sqlite3_stmt* s, const QString& what) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            e = lastError(rc, what);
            return false;
        }
        return true;
    };
    for (const ObjectRef& ref : request.deleted) {
        sqlite3_stmt* s = entityStatement(ref.entity, EntityStatement::Delete, &e);
        if (!s)
            return fail(e);
        sqlite3_bind_int64(s, 1, ref.pk);
        if (!run(s, QStringLiteral("Deleting a record")))
            return fail(e);
        // Join rows of a deleted record go with it, whatever the delete rules left.
        for (const RelationshipDescription* r : ref.entity->relationships()) {
            if (!r->isManyToMany())
                continue;
            // The deleted record's key is in column a if its side owns the join table, otherwise
            // in b. Both forms stay in the statement cache.
            sqlite3_stmt* j = statement(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(r->joinTableName()),
                                                                                          r->isJoinOwner() ? QStringLiteral("a") : QStringLiteral("b")),
                                        &e);
            if (!j)
                return fail(e);
            sqlite3_bind_int64(j, 1, ref.pk);
            if (!run(j, QStringLiteral("Deleting relationship rows")))
                return fail(e);
        }
    }
    // Indexes of tables that are empty and about to take many rows are built once after the rows are
    // in, inside this transaction, instead of growing row by row.
    QList<QByteArray> deferredIndexes;
    if (!deferIndexesForBulkInsert(request, &deferredIndexes, &e))
        return fail(e);
    if (!insertRows(request.inserted, &e))
        return fail(e);
    for (const QByteArray& sql : std::as_const(deferredIndexes)) {
        if (!exec(QString::fromUtf8(sql), &e))
            return fail(e);
    }
    // False builds the indexes of tables that stayed empty as well, so the committed file has its
    // full set again.
    if (m_writeAheadOpen && !buildDeferredIndexes(&m_writeAheadIndexes, false, &e))
        return fail(e);
    for (const StoreRow& row : request.updated) {
        // An empty list of flags means that it is not known what changed, and all columns are
        // written. Otherwise the UPDATE covers just the flagged ones.
        const bool partial = !row.changed.empty();
        sqlite3_stmt* st = partial ? partialUpdateStatement(row, &e)
                                   : entityStatement(row.ref.entity, EntityStatement::Update, &e);
        if (!st)
            return fail(e);
        // Both binders return the index after the values, which is the placeholder of the key in
        // either kind of statement. An update that finds no row with that key ends normally and is
        // not reported as an error.
        const int next = partial ? bindChangedValues(st, 1, row) : bindRow(st, 1, row);
        sqlite3_bind_int64(st, next, row.ref.pk);
        if (!run(st, QStringLiteral("Updating a record")))
            return fail(e);
    }
    for (const JoinChange& c : request.joinChanges) {
        const QString jt = q(c.owner->joinTableName());
        // Adding a pair that is already there is ignored, and deleting one that is missing changes
        // nothing. Join changes can thus overlap with the join rows already removed for deleted
        // records.
        sqlite3_stmt* s = statement(c.added ? QStringLiteral("INSERT OR IGNORE INTO %1 (a, a_ent, b, b_ent) VALUES (?, ?, ?, ?)").arg(jt)
                                            : QStringLiteral("DELETE FROM %1 WHERE a = ? AND b = ?").arg(jt),
                                    &e);
        if (!s)
            return fail(e);
        if (c.added) {
            sqlite3_bind_int64(s, 1, c.a.pk);
            sqlite3_bind_int(s, 2, m_entityCodes.value(c.a.entity));
            sqlite3_bind_int64(s, 3, c.b.pk);
            sqlite3_bind_int(s, 4, m_entityCodes.value(c.b.entity));
        } else {
            sqlite3_bind_int64(s, 1, c.a.pk);
            sqlite3_bind_int64(s, 2, c.b.pk);
        }
        if (!run(s, QStringLiteral("Writing relationship rows")))
            return fail(e);
    }
    {
        // Keys handed out without a reservation (a busy file at the time) must not be reused.
        sqlite3_stmt* s = statement(QStringLiteral("UPDATE gnr_store SET next_pk = max(next_pk, ?) WHERE id = 1"), &e);
        if (!s)
            return fail(e);
        qint64 next = 0;
        {
            std::lock_guard keys(m_keyLock);
            next = m_nextPk;
        }
        // max() in the statement keeps the counter from going back. With 564 in the file and 520
        // as the next key here, 564 stays, because the keys up to there are reserved.
        sqlite3_bind_int64(s, 1, next);
        if (!run(s, QStringLiteral("Writing the key counter")))
            return fail(e);
    }
    if (metadataChanged() && !writeStoreInfo(&e))
        return fail(e);
    if (!exec(QStringLiteral("COMMIT"), &e))
        return fail(e);
    // Cleared after the COMMIT alone, so metadata from a failed save is still marked as changed
    // and goes into the next one.
    clearMetadataChanged();
    return true;
}

// True for a file that SQLite can read but that has no store table, including a database without
// any tables. A missing, empty or unreadable file gives false, so that the caller's own opening
// creates the store or reports what is wrong.
bool SQLiteStore::isForeignDatabase(const QString& path)
{
    const QFileInfo info(path);
    if (path == QLatin1String(":memory:") || !info.isFile() || info.size() == 0)
        return false;
    // Not read at all: opening it is refused for its size, which tells more.
    if (const auto figures = SQLiteSchemaBound::measure(path); figures && figures->exceeded)
        return false;
    // "immutable" reads the main file alone: no lock, no log and no shared-memory file is made. The
    // store table always reaches the main file, since it is written before the log mode changes.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(info.absoluteFilePath(), "/") + "?immutable=1";
    sqlite3* db = nullptr;
    bool foreign = false;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
        == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name='gnr_store'", -1, &s, nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW)
            foreign = sqlite3_column_int(s, 0) == 0;
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return foreign;
}

Error SQLiteStore::foreignDatabaseError(const QString& path)
{
    return Error(Error::CocoaDomain, Error::PersistentStoreOpen,
                 QStringLiteral("The file \"%1\" is an SQLite database but not a store of this application.").arg(path),
                 {{Error::FilePathKey, path}});
}

// Reads the metadata without needing a model, so it also works for a store made with a different
// one. For that reason the check covers the bookkeeping tables, views and triggers, but not the
// entity tables.
std::optional<QVariantMap> SQLiteStore::readMetadata(const QString& path, Error* error)
{
    if (!QFileInfo(path).isFile()) {
        setError(error, Error(Error::CocoaDomain, Error::FileNoSuchFile,
                              QStringLiteral("The store \"%1\" does not exist.").arg(path), {{Error::FilePathKey, path}}));
        return std::nullopt;
    }
    if (auto bound = SQLiteSchemaBound::exceededError(path)) {
        setError(error, *bound);
        return std::nullopt;
    }
    if (isForeignDatabase(path)) {
        setError(error, foreignDatabaseError(path));
        return std::nullopt;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::optional<QVariantMap> result;
    if (rc == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_stmt* s = nullptr;
        if (auto foreign = checkStoreTable(db, path)) {
            setError(error, *foreign);
            sqlite3_close_v2(db);
            return std::nullopt;
        }
        rc = sqlite3_prepare_v2(db, "SELECT uuid, model_hash, metadata FROM gnr_store WHERE id = 1", -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                QVariantMap m;
                const QByteArray meta(static_cast<const char*>(sqlite3_column_blob(s, 2)), sqlite3_column_bytes(s, 2));
                if (StoreMetadataCoding::decode(meta, &m)) {
                    // Identifier, model hash and type are added after decoding, so they replace
                    // entries of the same name in the stored metadata. writeMetadata() takes the
                    // three out again.
                    m.insert(StoreUUIDKey, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))));
                    m.insert(StoreModelVersionHashKey, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))));
                    m.insert(StoreTypeKey, StoreType);
                    result = m;
                } else {
                    // Unreadable metadata and a missing record are both treated as damage,
                    // although SQLite itself reported no error for them.
                    rc = SQLITE_CORRUPT;
                }
            } else if (rc == SQLITE_DONE) {
                rc = SQLITE_CORRUPT;
            }
        }
        // For damage no connection is passed, because its last message may describe a call that
        // worked. The general text for the code is used instead.
        if (!result)
            setError(error, errorFromSqlite(isCorruption(rc) ? nullptr : db, rc, path, QStringLiteral("Reading store metadata")));
        sqlite3_finalize(s);
    } else {
        setError(error, errorFromSqlite(db, rc, path, QStringLiteral("Opening the store")));
    }
    sqlite3_close_v2(db);
    return result;
}

// Replaces the metadata of a store file that need not be open. It makes the same size and table
// checks as reading does, and the log is left unfolded on closing until the write has succeeded.
bool SQLiteStore::writeMetadata(const QVariantMap& metadata, const QString& path, Error* error)
{
    if (!QFileInfo(path).isFile())
        return setError(error, Error(Error::CocoaDomain, Error::FileNoSuchFile,
                                     QStringLiteral("The store \"%1\" does not exist.").arg(path), {{Error::FilePathKey, path}}));
    if (auto bound = SQLiteSchemaBound::exceededError(path))
        return setError(error, *bound);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    bool ok = false;
    if (rc == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        if (auto foreign = checkStoreTable(db, path)) {
            sqlite3_close_v2(db);
            return setError(error, *foreign);
        }
        // These three have their own columns or follow from the file. Taking them out lets a
        // caller pass back an edited map from readMetadata() without storing them twice.
        QVariantMap m = metadata;
        m.remove(StoreUUIDKey);
        m.remove(StoreTypeKey);
        m.remove(StoreModelVersionHashKey);
        const auto encoded = StoreMetadataCoding::encode(m, error);
        if (!encoded) {
            sqlite3_close_v2(db);
            return false;
        }
        const QByteArray& data = *encoded;
        sqlite3_stmt* s = nullptr;
        rc = sqlite3_prepare_v2(db, "UPDATE gnr_store SET metadata = ? WHERE id = 1", -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_blob(s, 1, data.constData(), int(data.size()), SQLITE_TRANSIENT);
            rc = sqlite3_step(s);
            // An UPDATE that matches no row also ends with SQLITE_DONE, so the number of changed
            // rows is checked. Zero means that the store record is missing, and this is reported
            // as damage.
            ok = rc == SQLITE_DONE && sqlite3_changes(db) == 1;
            if (rc == SQLITE_DONE && !ok)
                rc = SQLITE_CORRUPT;
        }
        sqlite3_finalize(s);
        if (!ok) {
            setError(error, errorFromSqlite(db, rc, path, QStringLiteral("Writing store metadata")));
        } else {
            // Our store after all: closing may fold the log back and remove it.
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
    } else {
        setError(error, errorFromSqlite(db, rc, path, QStringLiteral("Opening the store")));
    }
    sqlite3_close_v2(db);
    return ok;
}

namespace {

// Waits until the file's data is on the disk. For a folder it does the same for its entries, which
// is what makes a rename last through a power loss.
bool syncPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes a consistent copy of the database behind `db` (its write-ahead log included) to a new file
// beside `target`, syncs it and renames it over `target` in one step: at no moment is there no file.
bool vacuumIntoPlace(sqlite3* db, const QString& sourcePath, const QString& target, Error* error)
{
    // The temporary file is in the target's own folder, since a rename replaces a file in one step
    // only within a file system. The random part keeps parallel copies apart.
    const QString temporary = target + QStringLiteral(".copy-") + QUuid::createUuid().toString(QUuid::Id128);
    sqlite3_stmt* s = nullptr;
    // SQLite refuses VACUUM inside a transaction, which is why copyToFile() releases a held read
    // transaction before it comes here.
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray utf8 = temporary.toUtf8();
        sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        QFile::remove(temporary);
        return setError(error, SQLiteStore::errorFromSqlite(db, rc, sourcePath, QStringLiteral("Copying the store")));
    }
    const QFileInfo info(target);
    // The data is synced before the rename, so the target's name cannot come to stand for a file
    // whose contents are not yet on the disk.
    if (!syncPath(temporary, false)
        || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        return setError(error, Error(Error::CocoaDomain, Error::FileWriteUnknown,
                                     QStringLiteral("The store could not be written to \"%1\".").arg(target),
                                     {{Error::FilePathKey, target}}));
    }
    // The result is not looked at, since the new file is already in place under its name by now.
    syncPath(info.absolutePath(), true);
    return true;
}

} // namespace

bool SQLiteStore::copyToFile(const QString& target, Error* error)
{
    std::lock_guard lock(m_lock);
    releaseReadTransaction();
    if (!metadataChanged())
        return vacuumIntoPlace(m_db, path(), target, error);
    // The copy carries the current metadata even when it was not saved yet: written into a private copy
    // first, so the target is replaced only by the finished file.
    const QString staged = target + QStringLiteral(".meta-") + QUuid::createUuid().toString(QUuid::Id128);
    // `error` is set by whichever of the two fails, and the second runs only if the first
    // succeeded. writeMetadata() works on the staged file, so this store still counts its metadata
    // as changed afterwards.
    const bool ok = vacuumIntoPlace(m_db, path(), staged, error) && writeMetadata(m_metadata, staged, error);
    if (ok && std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) == 0) {
        syncPath(QFileInfo(target).absolutePath(), true);
        return true;
    }
    QFile::remove(staged);
    if (!ok)
        return false;
    return setError(error, Error(Error::CocoaDomain, Error::FileWriteUnknown,
                                 QStringLiteral("The store could not be written to \"%1\".").arg(target),
                                 {{Error::FilePathKey, target}}));
}

// Copies a store that is not open here, including what is still in its log. The copy comes from
// SQLite and not from copying bytes, so a source in use by another connection still gives a
// consistent file.
bool SQLiteStore::copyStoreFile(const QString& source, const QString& target, Error* error)
{
    if (!QFileInfo(source).isFile())
        return setError(error, Error(Error::CocoaDomain, Error::FileNoSuchFile,
                                     QStringLiteral("The store \"%1\" does not exist.").arg(source),
                                     {{Error::FilePathKey, source}}));
    // Reading a store in log mode makes SQLite create its log files; a read-only connection leaves
    // them behind, so the ones that were not there before go again.
    if (auto bound = SQLiteSchemaBound::exceededError(source))
        return setError(error, *bound);
    const QString log = source + QStringLiteral("-wal");
    const QString shared = source + QStringLiteral("-shm");
    // Looked up before the connection is opened, because opening and reading may create both
    // files.
    const bool hadLog = QFileInfo::exists(log) || QFileInfo::exists(shared);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(source.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    bool ok = false;
    if (rc == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        ok = vacuumIntoPlace(db, source, target, error);
    } else {
        setError(error, errorFromSqlite(db, rc, source, QStringLiteral("Opening the store")));
    }
    sqlite3_close_v2(db);
    // Runs after the connection is closed. A log with content is kept even if it was not there
    // before, because another connection may have written it in the meantime; a missing log has
    // size 0 here and removing it does nothing.
    if (!hadLog && QFileInfo(log).size() == 0) {
        QFile::remove(log);
        QFile::remove(shared);
    }
    return ok;
}

// The end of the reserved block counts, not the next key in it. With 510 as the next key in a
// block that ends at 564 the answer is 564, since 510 to 563 may still be handed out here.
qint64 SQLiteStore::nextUnusedPrimaryKey() const
{
    std::lock_guard keys(m_keyLock);
    return std::max(m_nextPk, m_reservedEnd);
}

// Moves the numbering forward and never back. With next key 10 and block end 20, a call with 50
// sets both to 50, so the following key needs a new reservation; a call with 15 skips to 15 and
// keeps the rest of the block.
void SQLiteStore::continuePrimaryKeysFrom(qint64 next)
{
    std::lock_guard keys(m_keyLock);
    if (next > m_nextPk) {
        m_nextPk = next;
        m_reservedEnd = std::max(m_reservedEnd, next);
    }
}

// Collects the store's records, join rows, identity and key counter in memory. m_lock is held from
// start to end, so no save through this store can fall between two tables; fetch() takes the same
// lock again inside.
bool SQLiteStore::exportSnapshot(StoreSnapshot* snapshot, Error* error)
{
    std::lock_guard lock(m_lock);
    snapshot->identifier = identifier();
    {
        std::lock_guard keys(m_keyLock);
        snapshot->nextPk = std::max(m_nextPk, m_reservedEnd);
    }
    snapshot->metadata = m_metadata;
    for (const EntityDescription* e : model().entities()) {
        if (e->isAbstract())
            continue;
        StoreFetch f;
        f.entities = {e};
        f.withValues = true;
        QList<ObjectRef> refs;
        if (!fetch(f, &refs, &snapshot->rows, error))
            return false;
        for (const RelationshipDescription* r : e->relationships()) {
            // Join rows are read from the owning side, and where the relationship names this
            // entity as its own. The other side would deliver the same rows a second time.
            if (!r->isJoinOwner() || r->entity() != e)
                continue;
            const QString jt = q(r->joinTableName());
            sqlite3_stmt* s = statement(QStringLiteral("SELECT a, a_ent, b, b_ent FROM %1").arg(jt), error);
            if (!s)
                return false;
            StatementReset reset{s};
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                JoinChange j;
                j.owner = r;
                j.a = ObjectRef{sqlite3_column_int64(s, 0), m_entitiesByCode.value(sqlite3_column_int(s, 1))};
                j.b = ObjectRef{sqlite3_column_int64(s, 2), m_entitiesByCode.value(sqlite3_column_int(s, 3))};
                if (!j.a.isNull() && !j.b.isNull())
                    snapshot->joins.push_back(j);
            }
            if (rc != SQLITE_DONE)
                return setError(error, readError(rc, QStringLiteral("Reading relationship rows")));
        }
    }
    return true;
}

// Replaces the file at `path` by a new store with the snapshot's contents. The old file is deleted
// first and is not brought back if a later step fails. The rows go in through an ordinary save, so
// a large snapshot gets the bulk treatment of journal and indexes.
std::unique_ptr<SQLiteStore> SQLiteStore::createFromSnapshot(std::shared_ptr<const ManagedObjectModel> model,
                                                             const QString& path, const StoreSnapshot& snapshot,
                                                             Error* error)
{
    if (QFile::exists(path) && !QFile::remove(path)) {
        setError(error, Error(Error::CocoaDomain, Error::FileWriteNoPermission,
                              QStringLiteral("\"%1\" could not be replaced.").arg(path), {{Error::FilePathKey, path}}));
        return nullptr;
    }
    auto store = open(std::move(model), path, error);
    if (!store)
        return nullptr;
    Error e;
    // open() gave the new file an identifier of its own and a counter of 1. Both are overwritten
    // here so that the store carries on the identity and key numbering of the snapshot.
    sqlite3_stmt* s = store->statement(QStringLiteral("UPDATE gnr_store SET uuid = ?, next_pk = ? WHERE id = 1"), &e);
    bool ok = s != nullptr;
    if (ok) {
        StatementReset reset{s};
        const QByteArray uuid = snapshot.identifier.toUtf8();
        sqlite3_bind_text(s, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, snapshot.nextPk);
        const int rc = sqlite3_step(s);
        ok = rc == SQLITE_DONE;
        if (!ok)
            e = store->lastError(rc, QStringLiteral("Writing the store identity"));
    }
    if (ok) {
        store->setIdentifier(snapshot.identifier);
        store->m_nextPk = snapshot.nextPk;
        // An end of 0 lies below any next key, so the first new key makes a reservation in the
        // file. The save below writes nextPk as the lower bound of the counter.
        store->m_reservedEnd = 0;
        store->setMetadata(snapshot.metadata);
        StoreSaveRequest request;
        request.inserted = snapshot.rows;
        request.joinChanges = snapshot.joins;
        ok = store->save(request, &e);
    }
    if (!ok) {
        // The connection is closed before the file is removed, so the incomplete store is neither
        // open nor left on the disk when the error reaches the caller.
        store->close();
        QFile::remove(path);
        setError(error, e);
        return nullptr;
    }
    return store;
}
