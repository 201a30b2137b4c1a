#pragma once

#include "objectstore/PersistentStore.h"

#include <QHash>
#include <QSet>

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

// The SQLite store. Schema: one table per concrete entity ("E_<Entity>", inherited columns included),
// all sharing one primary-key space so a reference to an abstract entity is (pk, entity code); one join
// table per many-to-many pair; "gnr_store" with identity, key counter and metadata; "gnr_entities" with
// the entity codes. Opened defensively, in WAL mode, checkpointed on close.
class SQLiteStore final : public PersistentStore
{
public:
    ~SQLiteStore() override;

    static const QString StoreType;           // "SQLite"
    static const QString ReadOnlyStoreType;   // "SQLiteReadOnly"
    // In the user info of the 259 error of a file that holds a view, trigger, table or index this store
    // did not make (such a file is refused, and left as it is).
    static const QString ForeignSchemaObjectKey;

    // Opens or creates the store at path (":memory:" for a private in-memory store).
    // Damaged or non-SQLite files give CocoaDomain 259.
    static std::unique_ptr<SQLiteStore> open(std::shared_ptr<const ManagedObjectModel> model, const QString& path,
                                             Error* error);
    // Opens an existing store without writing to it (files received from elsewhere); no schema is made.
    // The coordinator opens stores this way for the type ReadOnlyStoreType; saves into them fail.
    static std::unique_ptr<SQLiteStore> openReadOnly(std::shared_ptr<const ManagedObjectModel> model,
                                                     const QString& path, Error* error);
    static std::optional<QVariantMap> readMetadata(const QString& path, Error* error);
    // Whether `path` holds someone else's SQLite database: pages, but no store table of ours. Read
    // without locks or logs, so nothing appears beside the file whatever it holds. Damaged and
    // non-SQLite files answer false; opening them tells what they are.
    [[nodiscard]] static bool isForeignDatabase(const QString& path);
    // The error that refuses such a file.
    [[nodiscard]] static Error foreignDatabaseError(const QString& path);
    static bool writeMetadata(const QVariantMap& metadata, const QString& path, Error* error);

    [[nodiscard]] QString type() const override { return StoreType; }
    [[nodiscard]] bool supportsSql() const override { return true; }
    [[nodiscard]] bool isReadOnly() const override;

    bool loadRows(const EntityDescription* entity, const QList<qint64>& pks, std::vector<StoreRow>* rows,
                  Error* error) override;
    bool toManyRefs(const RelationshipDescription* relationship, const ObjectRef& owner, QList<ObjectRef>* refs,
                    Error* error) override;
    bool toManyRefsOfOwners(const RelationshipDescription* relationship, const QList<ObjectRef>& owners,
                            QHash<qint64, QList<ObjectRef>>* refs, Error* error) override;
    bool toOneLinks(const QList<const EntityDescription*>& entities, const RelationshipDescription* relationship,
                    std::vector<std::pair<ObjectRef, ObjectRef>>* links, Error* error) override;
    bool valuesAndLinks(const EntityDescription* entity, const QList<const AttributeDescription*>& attributes,
                        const QList<const RelationshipDescription*>& toOnes, QVariantList* values,
                        std::vector<ObjectRef>* links, Error* error) override;
    bool rowExists(const ObjectRef& ref, bool* exists, Error* error) override;
    bool fetch(const StoreFetch& fetch, QList<ObjectRef>* refs, std::vector<StoreRow>* rows, Error* error) override;
    bool count(const StoreFetch& fetch, qint64* count, Error* error) override;
    [[nodiscard]] RefsReader refsReaderOnOwnConnection(const StoreFetch& fetch) const override;
    // The key of every record of `entity` (no sub-entities) with textHash() of the stored text of one
    // attribute (nil as empty), without reading the rest of the rows.
    bool fetchTextHashes(const EntityDescription* entity, const AttributeDescription* attribute,
                         std::vector<std::pair<quint64, qint64>>* hashes, Error* error);
    [[nodiscard]] static quint64 textHash(QByteArrayView utf8);
    // The key and the stored text (nil as null) of one attribute of every record of `entity` (no
    // sub-entities), read by a function that opens a read-only connection of its own: it may run on any
    // thread while this store goes on, touches nothing of the store, and sees what is saved when it
    // runs. None where the attribute is no stored text or the store cannot.
    using TextsReader = std::function<bool(std::vector<std::pair<qint64, QString>>* texts, Error* error)>;
    [[nodiscard]] TextsReader textsReaderOnOwnConnection(const EntityDescription* entity,
                                                         const AttributeDescription* attribute) const;
    // The same for a few stored texts of every record of `entity` together with the key its to-one
    // `link` points at (records without that link left out), in key order. None where an attribute is
    // no stored text, the link no stored to-one, or the store cannot.
    struct LinkedTexts
    {
        qint64 pk = 0;
        qint64 link = 0;
        QStringList texts; // in the order of the attributes, nil as null
    };
    using LinkedTextsReader = std::function<bool(std::vector<LinkedTexts>* rows, Error* error)>;
    [[nodiscard]] LinkedTextsReader linkedTextsReaderOnOwnConnection(const EntityDescription* entity,
                                                                     const RelationshipDescription* link,
                                                                     const QList<const AttributeDescription*>& attributes) const;
    // The stored values of a few attributes of every record of a concrete entity, appended to `values`
    // row by row in the order of `attributes` (none transient): one query that makes no whole rows.
    bool fetchAttributeValues(const EntityDescription* entity, const QList<const AttributeDescription*>& attributes,
                              QVariantList* values, Error* error);
    bool save(const StoreSaveRequest& request, Error* error) override;
    bool beginReadTransaction(Error* error) override;
    void endReadTransaction() override;
    void beginBulkRead() override;
    void endBulkRead() override;
    qint64 newPrimaryKey() override;
    void reservePrimaryKeys(qint64 count) override;
    [[nodiscard]] bool supportsWriteAhead() const override { return true; }
    bool writeAhead(const std::vector<StoreRow>& rows, bool buildIndexes, Error* error) override;
    void rollbackWriteAhead() override;
    bool exportSnapshot(StoreSnapshot* snapshot, Error* error) override;
    // A copy of the saved state in a new SQLite file (written beside it, synced, then renamed over
    // `path` in one step).
    bool copyToFile(const QString& path, Error* error);
    // The same for a store file that is not open: read through SQLite, so what a killed session left in
    // the write-ahead log is in the copy. The source is only read.
    static bool copyStoreFile(const QString& source, const QString& target, Error* error);
    // Keys at and above this were never handed out by this connection.
    [[nodiscard]] qint64 nextUnusedPrimaryKey() const;
    // Hands out no key below `next` (taking over from another connection to a copy of this file).
    void continuePrimaryKeysFrom(qint64 next);
    // A new store file holding the snapshot, under the snapshot's identity.
    static std::unique_ptr<SQLiteStore> createFromSnapshot(std::shared_ptr<const ManagedObjectModel> model,
                                                           const QString& path, const StoreSnapshot& snapshot,
                                                           Error* error);
    void close() override;

    // Damage inside pages shows only on a walk through all of them, which takes seconds on a large file.
    // After a session that did not close (its write-ahead log is still there) the walk runs before the
    // open answers, so a damaged file fails with 259 and can be repaired at once. After a clean close it
    // runs on a connection of its own while the store is in use; damage it finds goes to the handler
    // (on the walk's thread) and keeps the log at close, so that the next open walks first again.
    using DamageHandler = std::function<void(const Error& damage)>;
    void setDamageHandler(DamageHandler handler);
    // Waits for a walk running beside the store; the damage it found, if any.
    std::optional<Error> waitForBackgroundCheck();
    [[nodiscard]] bool checkedBeforeOpen() const { return m_checkedBeforeOpen; }

    // The connection, for tests and the repair tool only.
    [[nodiscard]] sqlite3* handle() const { return m_db; }

    // Maps an SQLite result code to our errors (corruption and "not a database" become 259).
    static Error errorFromSqlite(sqlite3* db, int rc, const QString& path, const QString& what);

private:
    SQLiteStore(std::shared_ptr<const ManagedObjectModel> model, const QString& path);
    bool openConnection(Error* error);
    void startBackgroundCheck();
    void stopBackgroundCheck();
    static QStringList schemaStatements(const ManagedObjectModel& model, const QByteArray& versionHash);
    bool createSchema(Error* error);
    bool checkSchema(Error* error);
    bool loadStoreInfo(Error* error);
    sqlite3_stmt* statement(const QString& sql, Error* error);
    enum class EntityStatement { Insert, Update, Delete, LoadOne, LoadBatch, CountAll, Count_ };
    sqlite3_stmt* entityStatement(const EntityDescription* entity, EntityStatement which, Error* error);
    bool exec(const QString& sql, Error* error);
    // Ends a held read transaction before this connection writes (a write cannot start inside it).
    void releaseReadTransaction();
    // The error of a failed read; a held read transaction ends with it.
    Error readError(int rc, const QString& what);
    Error lastError(int rc, const QString& what) const;
    QString selectColumns(const EntityDescription* entity) const;
    QString fetchSql(const StoreFetch& fetch, bool withValues) const;
    [[nodiscard]] bool canReadOnOwnConnection() const;
    void readRow(sqlite3_stmt* stmt, int firstColumn, const EntityDescription* entity, StoreRow* row) const;
    int bindRow(sqlite3_stmt* stmt, int firstIndex, const StoreRow& row) const;
    sqlite3_stmt* partialUpdateStatement(const StoreRow& row, Error* error);
    int bindChangedValues(sqlite3_stmt* stmt, int firstIndex, const StoreRow& row) const;
    bool writeStoreInfo(Error* error);
    bool saveInTransaction(const StoreSaveRequest& request, Error* error);
    QString journalMode(const char* pragma);
    bool leaveWal();
    bool leaveWalForBulkSave(const StoreSaveRequest& request);
    bool reserveKeys(qint64 count);
    bool insertRows(const std::vector<StoreRow>& rows, Error* error);
    bool dropIndexesOfEmptyTable(const EntityDescription* entity, QList<QPair<QString, QByteArray>>* createStatements,
                                 const QSet<QString>& keptColumns, Error* error);
    [[nodiscard]] QSet<QString> indexesToKeepGrowing(const EntityDescription* entity, const std::vector<StoreRow>& rows) const;
    // Builds the index on `column` of `table` that a bulk write put off, if it did (under m_lock).
    bool buildPutOffIndex(const QString& table, const QString& column, Error* error);
    bool buildDeferredIndexes(QList<QPair<QString, QByteArray>>* indexes, bool onlyFilledTables, Error* error);
    void endWriteAhead();
    void setCacheKiB(int kib);
    [[nodiscard]] int readingCacheKiB() const;
    void returnToWal();
    bool deferIndexesForBulkInsert(const StoreSaveRequest& request, QList<QByteArray>* createStatements, Error* error);

    // One connection, shared by the owning thread and a worker writing ahead: every entry point takes
    // the lock. m_keyLock guards the key counter alone (taken after m_lock, never before it), so
    // reserved keys come while a worker writes.
    mutable std::recursive_mutex m_lock;
    mutable std::mutex m_keyLock;
    bool m_writeAheadOpen = false;
    int m_readDepth = 0;        // open beginReadTransaction() calls
    int m_bulkReadDepth = 0;    // open beginBulkRead() calls
    bool m_readHeld = false;    // the connection is inside the read transaction they asked for
    bool m_openReadOnly = false;
    bool m_isOwnFile = false;   // our store (or a new one): only then may closing write to it
    bool m_writeAheadLeftWal = false;
    QList<QPair<QString, QByteArray>> m_writeAheadIndexes;   // (table, CREATE INDEX) dropped for it
    std::vector<const EntityDescription*> m_writeAheadDecided;   // tables rows have gone ahead to
    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
    QHash<const EntityDescription*, std::array<sqlite3_stmt*, size_t(EntityStatement::Count_)>> m_entityStatements;
    QHash<QByteArray, sqlite3_stmt*> m_partialUpdates;   // owned by m_statements
    QHash<const EntityDescription*, int> m_entityCodes;
    QHash<int, const EntityDescription*> m_entitiesByCode;
    qint64 m_nextPk = 1;
    qint64 m_reservedEnd = 0;   // keys below this are reserved for this connection
    qint64 m_reserveBlock = 256;

    bool m_checkedBeforeOpen = false;
    std::thread m_checkThread;
    std::mutex m_checkLock;              // guards the members below
    sqlite3* m_checkDb = nullptr;        // the walk's own connection while it runs
    bool m_checkStopped = false;
    std::optional<Error> m_checkDamage;
    DamageHandler m_damageHandler;
};
