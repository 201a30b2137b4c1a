#pragma once

#include "foundation/Error.h"
#include "objectstore/ManagedObjectModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

// A reference to a stored record.
struct ObjectRef
{
    qint64 pk = 0;
    const EntityDescription* entity = nullptr;
    [[nodiscard]] bool isNull() const { return pk <= 0 || !entity; }
    friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.pk == b.pk && a.entity == b.entity; }
};

// One record's stored values: attributes in the entity's attribute slot order (transient ones are left
// nil), to-one references in the entity's to-one order.
// The attribute values of a record, in the entity's slot order.
using AttributeValues = QList<QVariant>;

struct StoreRow
{
    ObjectRef ref;
    // Implicitly shared: a copy for a worker costs a reference, and the object that goes on changing
    // its values gets its own copy then.
    AttributeValues attributes;
    std::vector<ObjectRef> toOnes;
    // Set instead of `attributes` when a save reads the values where they live (no copy).
    const AttributeValues* attributesRef = nullptr;
    // For an update: which values changed, the attribute slots first, then the to-one positions (every
    // value when empty). The row still carries all values, so a store may write the whole row.
    std::vector<bool> changed;
    [[nodiscard]] bool attributeChanged(size_t slot) const { return changed.empty() || changed[slot]; }
    [[nodiscard]] bool toOneChanged(size_t position) const
    {
        return changed.empty() || changed[values().size() + position];
    }

    [[nodiscard]] const AttributeValues& values() const { return attributesRef ? *attributesRef : attributes; }
};

// What a fetch asks of a store. `where` and `order` are SQL (only for stores that answer supportsSql()),
// written against the column names of columnForAttribute()/columnForToOne(), with `params` bound in order.
struct StoreFetch
{
    QList<const EntityDescription*> entities;   // concrete entities
    QString where;
    QVariantList params;
    QStringList order;                          // "column [COLLATE name] ASC|DESC"
    int limit = 0;
    int offset = 0;
    bool withValues = false;
};

// A change of a many-to-many pair, `a` on the join-owning side.
struct JoinChange
{
    const RelationshipDescription* owner = nullptr;
    ObjectRef a;
    ObjectRef b;
    bool added = true;
};

// Everything one save writes, applied all or nothing.
struct StoreSaveRequest
{
    std::vector<StoreRow> inserted;
    std::vector<StoreRow> updated;
    QList<ObjectRef> deleted;
    std::vector<JoinChange> joinChanges;
};

// Every record, join row and the metadata of a store, for copying between store types.
struct StoreSnapshot
{
    QString identifier;
    qint64 nextPk = 1;
    QVariantMap metadata;   // without our own keys
    std::vector<StoreRow> rows;
    std::vector<JoinChange> joins;
};

// Where the records of one coordinator live. A store belongs to the thread that opened it.
class PersistentStore
{
public:
    virtual ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    [[nodiscard]] virtual QString type() const = 0;
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] const QString& identifier() const { return m_identifier; }
    [[nodiscard]] const ManagedObjectModel& model() const { return *m_model; }
    [[nodiscard]] std::shared_ptr<const ManagedObjectModel> modelPointer() const { return m_model; }

    // Includes our own keys (StoreUUIDKey, StoreTypeKey, StoreModelVersionHashKey). A changed dictionary
    // is written with the next save.
    [[nodiscard]] QVariantMap metadata() const;
    void setMetadata(const QVariantMap& metadata);
    [[nodiscard]] bool metadataChanged() const { return m_metadataChanged; }

    [[nodiscard]] virtual bool supportsSql() const { return false; }
    [[nodiscard]] virtual bool isReadOnly() const { return false; }

    virtual bool loadRows(const EntityDescription* entity, const QList<qint64>& pks, std::vector<StoreRow>* rows,
                          Error* error) = 0;
    // The records on the other side of a to-many relationship of `owner`.
    virtual bool toManyRefs(const RelationshipDescription* relationship, const ObjectRef& owner, QList<ObjectRef>* refs,
                            Error* error) = 0;
    // toManyRefs() for many owners of one entity at once, by owner key, in the order toManyRefs()
    // gives them; owners without any are left out.
    virtual bool toManyRefsOfOwners(const RelationshipDescription* relationship, const QList<ObjectRef>& owners,
                                    QHash<qint64, QList<ObjectRef>>* refs, Error* error);
    // For every record of `entities` that links somewhere through the to-one `relationship`, its ref
    // and the one it links to: table by table, each in key order, without the rest of the rows.
    // False without an error from stores that can only read whole records.
    virtual bool toOneLinks(const QList<const EntityDescription*>& entities, const RelationshipDescription* relationship,
                            std::vector<std::pair<ObjectRef, ObjectRef>>* links, Error* error)
    {
        (void)entities;
        (void)relationship;
        (void)links;
        (void)error;
        return false;
    }
    // For every record of the concrete `entity`, in key order: the values of `attributes` (none
    // transient) and the refs its to-ones `toOnes` hold (null where none), appended row by row,
    // without the rest of the rows. False without an error from stores that can only read whole records.
    virtual bool valuesAndLinks(const EntityDescription* entity, const QList<const AttributeDescription*>& attributes,
                                const QList<const RelationshipDescription*>& toOnes, QVariantList* values,
                                std::vector<ObjectRef>* links, Error* error)
    {
        (void)entity;
        (void)attributes;
        (void)toOnes;
        (void)values;
        (void)links;
        (void)error;
        return false;
    }
    virtual bool rowExists(const ObjectRef& ref, bool* exists, Error* error) = 0;
    // Refs in result order, and rows in the same order when fetch.withValues.
    virtual bool fetch(const StoreFetch& fetch, QList<ObjectRef>* refs, std::vector<StoreRow>* rows, Error* error) = 0;
    virtual bool count(const StoreFetch& fetch, qint64* count, Error* error) = 0;
    // The refs `fetch` answers (no values), read by a function that opens a read-only connection of its
    // own: it may run on any thread while this store goes on, touches nothing of the store, and sees
    // what is saved when it runs. None from stores that cannot.
    using RefsReader = std::function<bool(QList<ObjectRef>* refs, Error* error)>;
    [[nodiscard]] virtual RefsReader refsReaderOnOwnConnection(const StoreFetch& fetch) const
    {
        (void)fetch;
        return {};
    }
    virtual bool save(const StoreSaveRequest& request, Error* error) = 0;
    // Long read-only work (an export): the reads between begin and end see one state of the store and
    // skip the locking each read would otherwise do on its own. Pairs nest; only the outermost counts.
    // Writers on other connections go on; a write on this one (or a failed read) ends the shared state
    // early, and later reads see the store as it is then. Stores that read from memory need nothing.
    virtual bool beginReadTransaction(Error* error)
    {
        (void)error;
        return true;
    }
    virtual void endReadTransaction() {}
    // Work that reads most of the store once (an export of everything): the store keeps little of
    // what it read, so the work's own records have the room. Pairs nest; only the outermost counts.
    virtual void beginBulkRead() {}
    virtual void endBulkRead() {}
    // A primary key unique across the store, also with other connections to the same file.
    virtual qint64 newPrimaryKey() = 0;
    // The next `count` keys come without going to the file again (one reservation for bulk work).
    virtual void reservePrimaryKeys(qint64 count) { (void)count; }
    // Writing ahead, for bulk work: rows of new records go into the store inside one transaction that
    // stays open until the next save() completes it (or rollbackWriteAhead() drops it, as does a failed
    // save); until then other connections see none of it. The indexes of tables that were empty are
    // built once: for the tables holding rows when `buildIndexes` is set, for all at the save.
    // Calls may come from a worker thread, one at a time, while the owning thread goes on.
    [[nodiscard]] virtual bool supportsWriteAhead() const { return false; }
    virtual bool writeAhead(const std::vector<StoreRow>& rows, bool buildIndexes, Error* error)
    {
        (void)rows;
        (void)buildIndexes;
        (void)error;
        return false;
    }
    virtual void rollbackWriteAhead() {}
    // Every saved record, join row and the current metadata.
    virtual bool exportSnapshot(StoreSnapshot* snapshot, Error* error) = 0;
    virtual void close() = 0;

    void setPath(const QString& path) { m_path = path; }

    static QString columnForAttribute(const AttributeDescription* attribute);
    static QString columnForToOne(const RelationshipDescription* relationship);
    static QString columnForToOneEntity(const RelationshipDescription* relationship);
    static QString tableForEntity(const EntityDescription* entity);

    static const QString StoreUUIDKey;              // "StoreUUID"
    static const QString StoreTypeKey;              // "StoreType"
    static const QString StoreModelVersionHashKey;  // "StoreModelVersionHash"

    static Error corruptFileError(const QString& path, const QString& detail);

protected:
    PersistentStore(std::shared_ptr<const ManagedObjectModel> model, QString path);
    void setIdentifier(const QString& uuid) { m_identifier = uuid; }
    void setStoredMetadata(const QVariantMap& metadata);
    void clearMetadataChanged() { m_metadataChanged = false; }

    QVariantMap m_metadata;

private:
    std::shared_ptr<const ManagedObjectModel> m_model;
    QString m_path;
    QString m_identifier;
    bool m_metadataChanged = false;
};

// Holds a read transaction of `store` (may be null) for its lifetime; a store that cannot begin one
// is read as usual.
class StoreReadTransaction
{
public:
    explicit StoreReadTransaction(PersistentStore* store) : m_store(store)
    {
        if (m_store && !m_store->beginReadTransaction(nullptr))
            m_store = nullptr;
    }
    ~StoreReadTransaction()
    {
        if (m_store)
            m_store->endReadTransaction();
    }
    StoreReadTransaction(const StoreReadTransaction&) = delete;
    StoreReadTransaction& operator=(const StoreReadTransaction&) = delete;

private:
    PersistentStore* m_store;
};

// Metadata travels as a property list (binary form) inside the store files.
namespace StoreMetadataCoding {
std::optional<QByteArray> encode(const QVariantMap& metadata, Error* error = nullptr);
bool decode(const QByteArray& data, QVariantMap* metadata);
}
