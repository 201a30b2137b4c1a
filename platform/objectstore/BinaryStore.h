#pragma once

#include "objectstore/PersistentStore.h"

#include <QHash>
#include <QMap>

#include <map>

// Our single-file store: the whole file is read on open and written again (atomically) on every save.
//
// Layout, little-endian:
//   header   "GNROBJS\0" magic, u32 format version (1), u32 flags (0), u64 payload length,
//            u32 CRC-32 of the payload, u32 reserved (0)
//   payload  bytes metadata (binary property list, our keys included), str identifier, i64 next key,
//            str model version hash,
//            u32 entity count, per entity: str name,
//            u32 table count, per table: u32 entity index, u32 column count,
//              per column: str name, u8 kind (attribute type 1..10, or 100 = to-one reference),
//              u32 row count, per row: i64 key, per column: u8 present, then the value
//              (str / i64 / u64 / f32 / f64 / u8 / i64 ms / bytes; a reference is i64 key + u32 entity index),
//            u32 join table count, per join table: str owner entity, str relationship, u32 row count,
//              per row: i64 a, u32 a entity index, i64 b, u32 b entity index.
//   str and bytes are u32 length + data.
// The reader checks every length, count and index against what is left, and the checksum first.
class BinaryStore final : public PersistentStore
{
public:
    ~BinaryStore() override;

    static const QString StoreType;   // "Binary"
    static constexpr quint32 FormatVersion = 1;

    static bool hasMagic(const QByteArray& head);
    // Opens the file, or creates it (written at once) when it does not exist.
    static std::unique_ptr<BinaryStore> open(std::shared_ptr<const ManagedObjectModel> model, const QString& path,
                                             Error* error);
    static std::unique_ptr<BinaryStore> createFromSnapshot(std::shared_ptr<const ManagedObjectModel> model,
                                                           const QString& path, const StoreSnapshot& snapshot,
                                                           Error* error);
    static std::optional<QVariantMap> readMetadata(const QString& path, Error* error);
    static bool writeMetadata(const QVariantMap& metadata, const QString& path, Error* error);

    // The file format on its own (for tests and the fuzz target). `metadata` receives the full dictionary.
    static bool decode(const QByteArray& bytes, const ManagedObjectModel& model, StoreSnapshot* snapshot,
                       QByteArray* modelHash, Error* error, const QString& path = {});
    static QByteArray encode(const StoreSnapshot& snapshot, const ManagedObjectModel& model, bool* ok = nullptr);
    // Header (magic, version, length, checksum) + payload.
    static QByteArray frame(const QByteArray& payload);

    [[nodiscard]] QString type() const override { return StoreType; }

    bool loadRows(const EntityDescription* entity, const QList<qint64>& pks, std::vector<StoreRow>* rows,
                  Error* error) override;
    bool toManyRefs(const RelationshipDescription* relationship, const ObjectRef& owner, QList<ObjectRef>* refs,
                    Error* error) override;
    bool rowExists(const ObjectRef& ref, bool* exists, Error* error) override;
    bool fetch(const StoreFetch& fetch, QList<ObjectRef>* refs, std::vector<StoreRow>* rows, Error* error) override;
    bool count(const StoreFetch& fetch, qint64* count, Error* error) override;
    bool save(const StoreSaveRequest& request, Error* error) override;
    qint64 newPrimaryKey() override { return m_nextPk++; }
    bool exportSnapshot(StoreSnapshot* snapshot, Error* error) override;
    void close() override {}

private:
    BinaryStore(std::shared_ptr<const ManagedObjectModel> model, const QString& path);
    struct State
    {
        QHash<const EntityDescription*, std::map<qint64, StoreRow>> tables;
        std::map<std::tuple<const RelationshipDescription*, qint64, qint64>, std::pair<ObjectRef, ObjectRef>> joins;
        qint64 savedNextPk = 1;
    };
    void adopt(const StoreSnapshot& snapshot);
    StoreSnapshot snapshotOf(const State& state) const;
    bool writeState(const State& state, Error* error);

    State m_state;
    qint64 m_nextPk = 1;
    // Built on first use per relationship side and dropped when the state changes: owner key -> related.
    QHash<const RelationshipDescription*, QMultiHash<qint64, ObjectRef>> m_relatedIndex;
};
