/*
 * Keeps a whole object store in memory and saves it as one checksummed file, rewritten in full
 * each time. Opening decodes the file into a snapshot, which adopt turns into tables and joins;
 * saving goes the other way, from a changed copy of that state through a snapshot and encode to
 * the file writer. Lookups, fetches and counts are answered from memory. To-many lookups use an
 * index built on first use, so whatever replaces the state has to clear it. The static metadata
 * functions work on a file directly and need no model.
 */
#include "objectstore/BinaryStore.h"

#include "foundation/AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

#include <array>
#include <cstring>

const QString BinaryStore::StoreType = QStringLiteral("Binary");

namespace {

// The closing zero byte is part of the mark, so it is compared as eight raw bytes and not as a
// string.
constexpr char kMagic[8] = {'G', 'N', 'R', 'O', 'B', 'J', 'S', '\0'};
// Mark 8, version 4, zero 4, payload length 8, checksum 4, zero 4: 32 bytes. frame writes this
// layout and three functions read it, so they have to change together.
constexpr int kHeaderSize = 32;
// Marks a to-one column. It shares a byte with the attribute type numbers, which run from 1 to 10,
// so no attribute type may ever be given this number.
constexpr quint8 kReferenceKind = 100;

// The common reflected CRC-32: the register starts with all bits set and is inverted at the end.
// The nine characters 123456789 give 0xCBF43926, which is a quick test after a change here.
quint32 crc32(const char* data, qsizetype size)
{
    // Built once, at the first call. Entry i holds the result of eight shift steps on byte i, so
    // the loop below needs one lookup per byte.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Appends fixed-width little-endian fields, so the file is the same whatever the byte order of the
// machine. There are no field tags or padding: Reader must ask for the same fields in the same
// order.
class Writer
{
public:
    QByteArray out;
    template <class T>
    void put(T v)
    {
        T le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), sizeof(T));
    }
    void u8(quint8 v) { out.append(char(v)); }
    // A 32-bit byte count comes first, so the text abc is stored as 03 00 00 00 61 62 63.
    void bytes(const QByteArray& b)
    {
        put<quint32>(quint32(b.size()));
        out.append(b);
    }
    void str(const QString& s) { bytes(s.toUtf8()); }
};

// Reads back what Writer wrote. Failure is sticky: after one short read, each further get returns
// zero and moves nothing. Callers can thus read several fields and test ok() once, but have to do
// so before relying on the values. The bytes are not copied, so the buffer must outlive the
// reader.
class Reader
{
public:
    Reader(const char* data, qsizetype size) : m_p(data), m_end(data + size) {}
    bool ok() const { return m_ok; }
    qsizetype left() const { return m_end - m_p; }
    template <class T>
    T get()
    {
        if (!m_ok || left() < qsizetype(sizeof(T))) {
            m_ok = false;
            return T();
        }
        T v;
        // Fields follow each other without alignment, so the value is copied out instead of being
        // read through a cast pointer.
        std::memcpy(&v, m_p, sizeof(T));
        m_p += sizeof(T);
        return qFromLittleEndian(v);
    }
    quint8 u8() { return get<quint8>(); }
    QByteArray bytes()
    {
        // The length is held against what is left before anything is allocated, so a damaged count
        // cannot ask for gigabytes.
        const quint32 n = get<quint32>();
        if (!m_ok || qsizetype(n) > left()) {
            m_ok = false;
            return {};
        }
        QByteArray b(m_p, qsizetype(n));
        m_p += n;
        return b;
    }
    QString str() { return QString::fromUtf8(bytes()); }
    // A count of items that take at least `minSize` bytes each must fit in what is left.
    quint32 count(qsizetype minSize)
    {
        // With 100 bytes left and a minimum of 12, a count of 8 passes (96 bytes) and 9 fails
        // (108). A failed count is returned as 0, so a loop driven by it does not run.
        const quint32 n = get<quint32>();
        if (m_ok && qsizetype(n) * std::max<qsizetype>(minSize, 1) > left())
            m_ok = false;
        return m_ok ? n : 0;
    }
    void fail() { m_ok = false; }

private:
    const char* m_p;
    const char* m_end;
    bool m_ok = true;
};

// Writes a presence byte and then the value, if there is one; nil takes a single byte. Signed
// integers take eight bytes whatever their declared width, so an Int16 of 5 becomes 01, 05 and
// seven zero bytes. readValue has to mirror each case.
void writeValue(Writer& w, const QVariant& v, AttributeDescription::Type type)
{
    using T = AttributeDescription::Type;
    w.u8(v.isValid() ? 1 : 0);
    if (!v.isValid())
        return;
    switch (type) {
    case T::String: w.str(v.toString()); break;
    case T::Int16:
    case T::Int32:
    case T::Int64: w.put<qint64>(v.toLongLong()); break;
    case T::UInt64: w.put<quint64>(v.toULongLong()); break;
    case T::Float: {
        // The bit pattern is stored, not a decimal text, so nothing is lost to rounding.
        const float f = v.toFloat();
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        w.put<quint32>(bits);
        break;
    }
    case T::Double: {
        const double d = v.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        w.put<quint64>(bits);
        break;
    }
    case T::Boolean: w.u8(v.toBool() ? 1 : 0); break;
    // Only the instant is kept, not the time zone; readValue returns it in UTC.
    case T::Date: w.put<qint64>(v.toDateTime().toMSecsSinceEpoch()); break;
    case T::Binary: w.bytes(v.toByteArray()); break;
    }
}

// An invalid QVariant stands for nil but also for some failures, and a value out of range comes
// back cut down. Only the reader's flag tells these cases apart, so the caller must check ok()
// before keeping the result.
QVariant readValue(Reader& r, AttributeDescription::Type type)
{
    using T = AttributeDescription::Type;
    const quint8 present = r.u8();
    // Writer knows only 0 and 1 here; another number means that the reader is out of step or the
    // data is damaged.
    if (present > 1)
        r.fail();
    if (!r.ok() || !present)
        return {};
    switch (type) {
    case T::String: {
        QString s = r.str();
        return r.ok() ? QVariant(s) : QVariant();
    }
    case T::Int16: {
        // The range is checked on the stored 64 bits, before narrowing: 40000 fails here, where a
        // bare cast would give -25536.
        const qint64 v = r.get<qint64>();
        if (v < -32768 || v > 32767)
            r.fail();
        return QVariant::fromValue(qint16(v));
    }
    case T::Int32: {
        const qint64 v = r.get<qint64>();
        if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            r.fail();
        return QVariant::fromValue(qint32(v));
    }
    case T::Int64: return QVariant::fromValue(r.get<qint64>());
    case T::UInt64: return QVariant::fromValue(r.get<quint64>());
    case T::Float: {
        const quint32 bits = r.get<quint32>();
        float f;
        std::memcpy(&f, &bits, 4);
        return QVariant::fromValue(f);
    }
    case T::Double: {
        const quint64 bits = r.get<quint64>();
        double d;
        std::memcpy(&d, &bits, 8);
        return QVariant::fromValue(d);
    }
    case T::Boolean: {
        const quint8 b = r.u8();
        if (b > 1)
            r.fail();
        return QVariant(b == 1);
    }
    case T::Date: return QVariant(QDateTime::fromMSecsSinceEpoch(r.get<qint64>(), Qt::UTC));
    case T::Binary: {
        QByteArray b = r.bytes();
        // A value marked present must come back as an empty array, not as a null one.
        if (b.isNull())
            b = QByteArray("");
        return r.ok() ? QVariant(b) : QVariant();
    }
    }
    r.fail();
    return {};
}

// Ties a column of the file to a slot of the entity. When both slots are -1 the value is still
// read, to get past its bytes, and then dropped.
struct Column
{
    int attribute = -1;   // slot in the entity, -1 when unknown to the model
    int toOne = -1;
    quint8 kind = 0;
};

} // namespace

BinaryStore::BinaryStore(std::shared_ptr<const ManagedObjectModel> model, const QString& path)
    : PersistentStore(std::move(model), path)
{
}

BinaryStore::~BinaryStore() = default;

// Shorter input is simply not a match, so the caller may pass the head of a file or all of it.
bool BinaryStore::hasMagic(const QByteArray& head)
{
    return head.size() >= 8 && std::memcmp(head.constData(), kMagic, 8) == 0;
}

// The payload holds metadata, identifier, next key, model hash, the entity names, a table for each
// entity that has rows, and the joins. Entities are referred to by their position in the name
// list. Metadata that cannot be encoded only clears ok: bytes are still returned, with that field
// empty, so the caller has to test ok before using them.
QByteArray BinaryStore::encode(const StoreSnapshot& snapshot, const ManagedObjectModel& model, bool* ok)
{
    Writer w;
    // The three reserved entries are set from the snapshot and the model, over any of the same
    // name in the metadata. decode takes them out again.
    QVariantMap meta = snapshot.metadata;
    meta.insert(StoreUUIDKey, snapshot.identifier);
    meta.insert(StoreTypeKey, StoreType);
    meta.insert(StoreModelVersionHashKey, QString::fromLatin1(model.versionHash()));
    const auto metaBytes = StoreMetadataCoding::encode(meta);
    if (ok)
        *ok = metaBytes.has_value();
    w.bytes(metaBytes.value_or(QByteArray()));
    w.str(snapshot.identifier);
    w.put<qint64>(snapshot.nextPk);
    w.str(QString::fromLatin1(model.versionHash()));
    const auto& entities = model.entities();
    QHash<const EntityDescription*, quint32> index;
    w.put<quint32>(quint32(entities.size()));
    for (size_t i = 0; i < entities.size(); ++i) {
        w.str(entities[i]->name());
        index.insert(entities[i], quint32(i));
    }
    // The map is ordered by entity position, so tables follow the model's order. It points into
    // snapshot.rows, which must not change until the rows are written.
    std::map<quint32, std::vector<const StoreRow*>> byEntity;
    for (const StoreRow& row : snapshot.rows)
        byEntity[index.value(row.ref.entity)].push_back(&row);
    w.put<quint32>(quint32(byEntity.size()));
    for (const auto& [ei, rows] : byEntity) {
        const EntityDescription* e = entities[ei];
        w.put<quint32>(ei);
        // This count has to equal the number of names written by the next two loops and of values
        // written per row. Three attributes, one of them transient, and one to-one relationship
        // give 3.
        quint32 columns = 0;
        for (const auto* a : e->attributes())
            columns += a->isTransient() ? 0 : 1;
        columns += quint32(e->toOneCount());
        w.put<quint32>(columns);
        for (const auto* a : e->attributes()) {
            if (a->isTransient())
                continue;
            w.str(a->name());
            w.u8(quint8(a->attributeType()));
        }
        // Names go out in relationship order but references below go out in to-one slot order. The
        // two orders must agree, or a reference is read back under the wrong name.
        for (const auto* r : e->relationships()) {
            if (r->isToMany())
                continue;
            w.str(r->name());
            w.u8(kReferenceKind);
        }
        w.put<quint32>(quint32(rows.size()));
        for (const StoreRow* row : rows) {
            w.put<qint64>(row->ref.pk);
            for (size_t i = 0; i < e->attributes().size(); ++i) {
                if (e->attributes()[i]->isTransient())
                    continue;
                // A row may hold fewer values than the entity has attributes; the rest are written
                // as nil, which keeps the columns aligned.
                writeValue(w, i < size_t(row->values().size()) ? row->values()[i] : QVariant(), e->attributes()[i]->attributeType());
            }
            for (int t = 0; t < e->toOneCount(); ++t) {
                const ObjectRef ref = size_t(t) < row->toOnes.size() ? row->toOnes[size_t(t)] : ObjectRef();
                w.u8(ref.isNull() ? 0 : 1);
                if (!ref.isNull()) {
                    w.put<qint64>(ref.pk);
                    w.put<quint32>(index.value(ref.entity));
                }
            }
        }
    }
    // The key is a pointer, so the order of the join tables can differ from run to run. decode
    // finds each by entity and relationship name and does not depend on it.
    std::map<const RelationshipDescription*, std::vector<const JoinChange*>> joins;
    for (const JoinChange& j : snapshot.joins)
        joins[j.owner].push_back(&j);
    w.put<quint32>(quint32(joins.size()));
    for (const auto& [owner, rows] : joins) {
        w.str(owner->entity()->name());
        w.str(owner->name());
        w.put<quint32>(quint32(rows.size()));
        for (const JoinChange* j : rows) {
            // Two keys of eight bytes and two entity positions of four make 24 bytes, the row size
            // decode uses to check the count.
            w.put<qint64>(j->a.pk);
            w.put<quint32>(index.value(j->a.entity));
            w.put<qint64>(j->b.pk);
            w.put<quint32>(index.value(j->b.entity));
        }
    }
    return frame(w.out);
}

// Length and checksum cover the payload only, not the header. The two zero words are not examined
// on reading.
QByteArray BinaryStore::frame(const QByteArray& payload)
{
    Writer header;
    header.out.append(kMagic, 8);
    header.put<quint32>(FormatVersion);
    header.put<quint32>(0);
    header.put<quint64>(quint64(payload.size()));
    header.put<quint32>(crc32(payload.constData(), payload.size()));
    header.put<quint32>(0);
    return header.out + payload;
}

// Reads the fields in the order encode wrote them. On false the snapshot may be partly filled and
// has to be thrown away. The version is tested before length and checksum, so a file in another
// format is reported as such and not as damaged. modelHash is set before it is compared, so after
// a model mismatch the caller still learns which hash the file carries.
bool BinaryStore::decode(const QByteArray& bytes, const ManagedObjectModel& model, StoreSnapshot* snapshot,
                         QByteArray* modelHash, Error* error, const QString& path)
{
    auto corrupt = [&](const QString& why) { return setError(error, corruptFileError(path, why)); };
    if (bytes.size() < kHeaderSize || !hasMagic(bytes))
        return corrupt(QStringLiteral("not a store file"));
    Reader h(bytes.constData() + 8, kHeaderSize - 8);
    const quint32 version = h.get<quint32>();
    h.get<quint32>();
    const quint64 length = h.get<quint64>();
    const quint32 crc = h.get<quint32>();
    if (version != FormatVersion)
        return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen,
                                     QStringLiteral("The store file has format version %1, which this version cannot read.").arg(version),
                                     {{Error::FilePathKey, path}}));
    // An exact match is required, and it must come before the checksum: it keeps crc32 from
    // running past the end of the buffer.
    if (length != quint64(bytes.size() - kHeaderSize))
        return corrupt(QStringLiteral("wrong length"));
    const char* payload = bytes.constData() + kHeaderSize;
    if (crc32(payload, qsizetype(length)) != crc)
        return corrupt(QStringLiteral("checksum mismatch"));
    Reader r(payload, qsizetype(length));
    QVariantMap meta;
    const QByteArray metaBytes = r.bytes();
    if (!r.ok() || !StoreMetadataCoding::decode(metaBytes, &meta))
        return corrupt(QStringLiteral("unreadable metadata"));
    snapshot->identifier = r.str();
    snapshot->nextPk = r.get<qint64>();
    *modelHash = r.str().toLatin1();
    meta.remove(StoreUUIDKey);
    meta.remove(StoreTypeKey);
    meta.remove(StoreModelVersionHashKey);
    snapshot->metadata = meta;
    // Record keys start at 1, so a next key below that cannot be right. A short read gives 0 and
    // ends here too.
    if (!r.ok() || snapshot->nextPk < 1)
        return corrupt(QStringLiteral("bad store record"));
    // This comes before the tables because their columns are placed into slots of this model.
    if (*modelHash != model.versionHash())
        return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreIncompatibleVersionHash,
                                     QStringLiteral("The store \"%1\" was made with a different model.").arg(path),
                                     {{Error::FilePathKey, path}}));
    const quint32 entityCount = r.count(4);
    std::vector<const EntityDescription*> entities;
    // A name the model lacks leaves a null entry, so later positions stay right. It becomes an
    // error only when a table, reference or join points to it.
    for (quint32 i = 0; i < entityCount && r.ok(); ++i)
        entities.push_back(model.entityNamed(r.str()));
    auto entityAt = [&](quint32 i) -> const EntityDescription* { return i < entities.size() ? entities[i] : nullptr; };
    // Even an empty table has an entity position, a column count and a row count, four bytes each.
    const quint32 tableCount = r.count(12);
    qint64 maxPk = 0;
    // One set for all tables: a key is unique in the whole store, not just within its entity. The
    // removal of joins in save and the index in toManyRefs rely on this, as they compare keys
    // alone.
    QSet<qint64> seenKeys;
    for (quint32 t = 0; t < tableCount && r.ok(); ++t) {
        const EntityDescription* e = entityAt(r.get<quint32>());
        if (!e || e->isAbstract())
            return corrupt(QStringLiteral("unknown entity"));
        // A column takes at least four bytes for the name's length and one for its kind.
        const quint32 columnCount = r.count(5);
        std::vector<Column> columns;
        for (quint32 c = 0; c < columnCount && r.ok(); ++c) {
            const QString name = r.str();
            Column col;
            col.kind = r.u8();
            if (col.kind == kReferenceKind) {
                // A name that is unknown or now to-many leaves the slot at -1, and its references
                // are read and dropped.
                const int slot = e->relationshipIndex(name);
                if (slot >= 0 && !e->relationships()[size_t(slot)]->isToMany())
                    col.toOne = e->toOneIndex(slot);
            } else {
                AttributeDescription::Type type;
                // The range is tested before the cast, so readValue gets a type it has a case for.
                if (col.kind < 1 || col.kind > quint8(AttributeDescription::Type::Binary))
                    return corrupt(QStringLiteral("unknown column kind"));
                type = AttributeDescription::Type(col.kind);
                col.attribute = e->attributeIndex(name);
                if (col.attribute >= 0 && e->attributes()[size_t(col.attribute)]->attributeType() != type)
                    return corrupt(QStringLiteral("column %1 has another type than the model").arg(name));
            }
            columns.push_back(col);
        }
        // A row is a key of eight bytes and at least a presence byte per column, so with three
        // columns it takes 11 bytes or more.
        const quint32 rowCount = r.count(8 + qsizetype(columnCount));
        for (quint32 i = 0; i < rowCount && r.ok(); ++i) {
            StoreRow row;
            row.ref = ObjectRef{r.get<qint64>(), e};
            if (row.ref.pk <= 0 || seenKeys.contains(row.ref.pk))
                return corrupt(QStringLiteral("bad record key"));
            seenKeys.insert(row.ref.pk);
            maxPk = std::max(maxPk, row.ref.pk);
            // Every slot starts out nil, and stays so where the file has no column for it, as with
            // transient attributes.
            row.attributes.resize(e->attributes().size());
            row.toOnes.resize(size_t(e->toOneCount()));
            for (const Column& col : columns) {
                if (col.kind == kReferenceKind) {
                    const quint8 present = r.u8();
                    if (present > 1)
                        return corrupt(QStringLiteral("bad reference"));
                    if (present) {
                        const qint64 pk = r.get<qint64>();
                        const EntityDescription* target = entityAt(r.get<quint32>());
                        // After a short read the key is 0. Testing ok() first leaves that case to
                        // the truncation check at the end.
                        if (r.ok() && (!target || pk <= 0))
                            return corrupt(QStringLiteral("bad reference"));
                        if (col.toOne >= 0)
                            row.toOnes[size_t(col.toOne)] = ObjectRef{pk, target};
                    }
                } else {
                    const QVariant v = readValue(r, AttributeDescription::Type(col.kind));
                    if (col.attribute >= 0)
                        row.attributes[size_t(col.attribute)] = v;
                }
            }
            snapshot->rows.push_back(std::move(row));
        }
    }
    const quint32 joinTables = r.count(12);
    for (quint32 j = 0; j < joinTables && r.ok(); ++j) {
        const EntityDescription* e = model.entityNamed(r.str());
        const QString relName = r.str();
        const RelationshipDescription* rel = e ? e->relationshipNamed(relName) : nullptr;
        // Joins are kept under the owning side only. One stored under the inverse would never be
        // found by toManyRefs.
        if (r.ok() && (!rel || !rel->isJoinOwner()))
            return corrupt(QStringLiteral("unknown relationship"));
        const quint32 rowCount = r.count(24);
        for (quint32 i = 0; i < rowCount && r.ok(); ++i) {
            JoinChange c;
            c.owner = rel;
            c.a.pk = r.get<qint64>();
            c.a.entity = entityAt(r.get<quint32>());
            c.b.pk = r.get<qint64>();
            c.b.entity = entityAt(r.get<quint32>());
            if (r.ok() && (c.a.isNull() || c.b.isNull()))
                return corrupt(QStringLiteral("bad relationship row"));
            snapshot->joins.push_back(c);
        }
    }
    if (!r.ok())
        return corrupt(QStringLiteral("truncated"));
    // The payload has to be used up exactly; bytes left over mean that writer and reader disagree
    // about the layout.
    if (r.left() != 0)
        return corrupt(QStringLiteral("trailing bytes"));
    // The next key must lie above every key in use. With 5 stored and 9 as the highest key found,
    // it becomes 10.
    snapshot->nextPk = std::max(snapshot->nextPk, maxPk + 1);
    return true;
}

// Checks the length and checksum of the whole file but decodes only the first field of the
// payload. The reserved entries stay in the result, unlike in a decoded snapshot.
std::optional<QVariantMap> BinaryStore::readMetadata(const QString& path, Error* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, Error(Error::CocoaDomain, file.exists() ? Error::FileReadUnknown : Error::FileNoSuchFile,
                              QStringLiteral("The store \"%1\" could not be read.").arg(path), {{Error::FilePathKey, path}}));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < kHeaderSize || !hasMagic(bytes)) {
        setError(error, corruptFileError(path, QStringLiteral("not a store file")));
        return std::nullopt;
    }
    Reader h(bytes.constData() + 8, kHeaderSize - 8);
    h.get<quint32>();
    h.get<quint32>();
    const quint64 length = h.get<quint64>();
    const quint32 crc = h.get<quint32>();
    if (length != quint64(bytes.size() - kHeaderSize) || crc32(bytes.constData() + kHeaderSize, qsizetype(length)) != crc) {
        setError(error, corruptFileError(path, QStringLiteral("checksum mismatch")));
        return std::nullopt;
    }
    Reader r(bytes.constData() + kHeaderSize, qsizetype(length));
    QVariantMap meta;
    if (!StoreMetadataCoding::decode(r.bytes(), &meta) || !r.ok()) {
        setError(error, corruptFileError(path, QStringLiteral("unreadable metadata")));
        return std::nullopt;
    }
    return meta;
}

// Replaces the first field of the payload and frames it anew, since length and checksum change
// with it. The file is verified first; otherwise damaged rows would get a fresh, matching
// checksum.
bool BinaryStore::writeMetadata(const QVariantMap& metadata, const QString& path, Error* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return setError(error, Error(Error::CocoaDomain, file.exists() ? Error::FileReadUnknown : Error::FileNoSuchFile,
                                     QStringLiteral("The store \"%1\" could not be read.").arg(path), {{Error::FilePathKey, path}}));
    const QByteArray bytes = file.readAll();
    file.close();
    // Decoding needs no model for the header and metadata, but the rest is kept byte for byte.
    if (bytes.size() < kHeaderSize || !hasMagic(bytes))
        return setError(error, corruptFileError(path, QStringLiteral("not a store file")));
    Reader h(bytes.constData() + 8, kHeaderSize - 8);
    const quint32 version = h.get<quint32>();
    h.get<quint32>();
    const quint64 length = h.get<quint64>();
    const quint32 crc = h.get<quint32>();
    if (version != FormatVersion || length != quint64(bytes.size() - kHeaderSize)
        || crc32(bytes.constData() + kHeaderSize, qsizetype(length)) != crc)
        return setError(error, corruptFileError(path, QStringLiteral("checksum mismatch")));
    Reader r(bytes.constData() + kHeaderSize, qsizetype(length));
    QVariantMap old;
    if (!StoreMetadataCoding::decode(r.bytes(), &old) || !r.ok())
        return setError(error, corruptFileError(path, QStringLiteral("unreadable metadata")));
    // What the reader has not consumed is the tail of the file. In a file of 200 bytes with 40
    // bytes of metadata, 200 - 32 - 4 - 40 = 124 are left, so the copy starts at offset 76.
    const QByteArray rest = bytes.mid(bytes.size() - r.left());
    QVariantMap meta = metadata;
    // These come from the file whatever the caller passes, so the identifier and model hash still
    // agree with their copies in the rest of the payload.
    for (const QString& key : {StoreUUIDKey, StoreTypeKey, StoreModelVersionHashKey})
        meta.insert(key, old.value(key));
    const auto encoded = StoreMetadataCoding::encode(meta, error);
    if (!encoded)
        return false;
    Writer payload;
    payload.bytes(*encoded);
    payload.out.append(rest);
    // A link under the store's name is replaced, never written through.
    if (auto failure = AtomicFileWriter::writeFile(path, frame(payload.out)))
        return setError(error, *failure);
    return true;
}

// Replaces identifier, metadata, tables, joins and key counters in memory; nothing is written.
// savedNextPk is the counter as the file has it, while m_nextPk may run ahead of it until the next
// save.
void BinaryStore::adopt(const StoreSnapshot& snapshot)
{
    setIdentifier(snapshot.identifier);
    setStoredMetadata(snapshot.metadata);
    m_state = State();
    for (const StoreRow& row : snapshot.rows)
        m_state.tables[row.ref.entity][row.ref.pk] = row;
    // The owner and both keys form the map key, so a pair listed twice ends up as one entry.
    for (const JoinChange& j : snapshot.joins)
        m_state.joins[{j.owner, j.a.pk, j.b.pk}] = {j.a, j.b};
    m_state.savedNextPk = snapshot.nextPk;
    m_nextPk = snapshot.nextPk;
    m_relatedIndex.clear();
}

// The state is a parameter because save passes a copy that is not yet the store's own. Identifier
// and metadata are taken from the store itself.
StoreSnapshot BinaryStore::snapshotOf(const State& state) const
{
    StoreSnapshot s;
    s.identifier = identifier();
    s.nextPk = state.savedNextPk;
    s.metadata = m_metadata;
    for (const EntityDescription* e : model().entities()) {
        const auto it = state.tables.constFind(e);
        if (it == state.tables.constEnd())
            continue;
        for (const auto& [pk, row] : *it)
            s.rows.push_back(row);
    }
    for (const auto& [key, refs] : state.joins) {
        JoinChange j;
        j.owner = std::get<0>(key);
        j.a = refs.first;
        j.b = refs.second;
        s.joins.push_back(j);
    }
    return s;
}

// Encoding comes first, so metadata that cannot be encoded leaves the file on disk as it was.
bool BinaryStore::writeState(const State& state, Error* error)
{
    bool ok = false;
    const QByteArray bytes = encode(snapshotOf(state), model(), &ok);
    if (!ok)
        return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreSave,
                                     QStringLiteral("The store metadata cannot be written as a property list.")));
    if (auto failure = AtomicFileWriter::writeFile(path(), bytes))
        return setError(error, *failure);
    return true;
}

// A missing file is created with a new identifier and written at once, so a returned store has a
// file behind it. An existing one is decoded in full, and any failure gives null.
std::unique_ptr<BinaryStore> BinaryStore::open(std::shared_ptr<const ManagedObjectModel> model, const QString& path,
                                               Error* error)
{
    std::unique_ptr<BinaryStore> store(new BinaryStore(model, path));
    QFile file(path);
    if (!file.exists()) {
        StoreSnapshot empty;
        empty.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        store->adopt(empty);
        if (!store->writeState(store->m_state, error))
            return nullptr;
        return store;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, Error(Error::CocoaDomain, Error::FileReadUnknown,
                              QStringLiteral("The store \"%1\" could not be read: %2").arg(path, file.errorString()),
                              {{Error::FilePathKey, path}}));
        return nullptr;
    }
    StoreSnapshot snapshot;
    QByteArray hash;
    if (!decode(file.readAll(), *model, &snapshot, &hash, error, path))
        return nullptr;
    store->adopt(snapshot);
    return store;
}

// Unlike open, this does not look at what is at the path: it writes the snapshot there and keeps
// the snapshot's identifier.
std::unique_ptr<BinaryStore> BinaryStore::createFromSnapshot(std::shared_ptr<const ManagedObjectModel> model,
                                                             const QString& path, const StoreSnapshot& snapshot,
                                                             Error* error)
{
    std::unique_ptr<BinaryStore> store(new BinaryStore(std::move(model), path));
    store->adopt(snapshot);
    if (!store->writeState(store->m_state, error))
        return nullptr;
    return store;
}

// Keys without a row are skipped and the call still succeeds. The result can be shorter than pks,
// so the caller has to match rows by key and not by position.
bool BinaryStore::loadRows(const EntityDescription* entity, const QList<qint64>& pks, std::vector<StoreRow>* rows, Error*)
{
    const auto it = m_state.tables.constFind(entity);
    if (it == m_state.tables.constEnd())
        return true;
    for (qint64 pk : pks) {
        const auto r = it->find(pk);
        if (r != it->end())
            rows->push_back(r->second);
    }
    return true;
}

// The first call for a relationship scans all its joins, or all destination tables, into an index
// from owner key to related records. Later calls are one hash lookup, until adopt or save clears
// the index.
bool BinaryStore::toManyRefs(const RelationshipDescription* relationship, const ObjectRef& owner, QList<ObjectRef>* refs, Error*)
{
    auto it = m_relatedIndex.find(relationship);
    if (it == m_relatedIndex.end()) {
        QMultiHash<qint64, ObjectRef> index;
        if (relationship->isManyToMany()) {
            // A join is stored once, under the owning relationship. Seen from the other side the
            // pair is swapped: a join of 3 and 8 gives 3 to 8 for the owner and 8 to 3 for the
            // inverse.
            const bool ownerSide = relationship->isJoinOwner();
            const RelationshipDescription* key = ownerSide ? relationship : relationship->inverseRelationship();
            for (const auto& [k, pair] : m_state.joins) {
                if (std::get<0>(k) != key)
                    continue;
                if (ownerSide)
                    index.insert(pair.first.pk, pair.second);
                else
                    index.insert(pair.second.pk, pair.first);
            }
        } else {
            // Here the link lives only in the to-one slot of each destination row, so the rows are
            // scanned backwards from target to owner. The slot is looked up per concrete entity,
            // as each has a table of its own.
            const RelationshipDescription* inverse = relationship->inverseRelationship();
            for (const EntityDescription* e : relationship->destinationEntity()->concreteEntities(true)) {
                const auto table = m_state.tables.constFind(e);
                if (table == m_state.tables.constEnd())
                    continue;
                const int t = e->toOneIndex(inverse->slotIndex());
                for (const auto& [pk, row] : *table)
                    if (size_t(t) < row.toOnes.size() && !row.toOnes[size_t(t)].isNull())
                        index.insert(row.toOnes[size_t(t)].pk, row.ref);
            }
        }
        it = m_relatedIndex.insert(relationship, index);
    }
    // The list may already hold entries of the caller's; only those added from here on are
    // reversed.
    const qsizetype first = refs->size();
    // A QMultiHash keeps entries with equal keys together, so the loop can stop at the first
    // different key.
    for (auto r = it->constFind(owner.pk); r != it->constEnd() && r.key() == owner.pk; ++r)
        refs->append(r.value());
    // The index hands them out newest first; keep the stored order.
    std::reverse(refs->begin() + first, refs->end());
    return true;
}

// The answer is in exists; the return value only says that the lookup worked.
bool BinaryStore::rowExists(const ObjectRef& ref, bool* exists, Error*)
{
    const auto it = m_state.tables.constFind(ref.entity);
    *exists = it != m_state.tables.constEnd() && it->count(ref.pk) > 0;
    return true;
}

// Conditions and sort orders arrive as SQL and are refused, so the caller has to filter and sort
// by itself. Records come entity by entity, in the order of the request.
bool BinaryStore::fetch(const StoreFetch& f, QList<ObjectRef>* refs, std::vector<StoreRow>* rows, Error* error)
{
    if (!f.where.isEmpty() || !f.order.isEmpty())
        return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen,
                                     QStringLiteral("The single-file store does not run SQL.")));
    for (const EntityDescription* e : f.entities) {
        const auto it = m_state.tables.constFind(e);
        if (it == m_state.tables.constEnd())
            continue;
        for (const auto& [pk, row] : *it) {
            refs->append(row.ref);
            if (f.withValues && rows)
                rows->push_back(row);
        }
    }
    // The slice runs over all entities together. With 10 records, offset 8 and limit 5, start is 8
    // and n is min(5, 2) = 2. A limit of 0 means no limit, and an offset past the end gives an
    // empty result. Entries already in the lists would be counted too, so they should come in
    // empty.
    if (f.offset > 0 || f.limit > 0) {
        const qsizetype start = std::min<qsizetype>(f.offset, refs->size());
        const qsizetype n = f.limit > 0 ? std::min<qsizetype>(f.limit, refs->size() - start) : refs->size() - start;
        *refs = refs->mid(start, n);
        if (f.withValues && rows)
            *rows = std::vector<StoreRow>(rows->begin() + start, rows->begin() + start + n);
    }
    return true;
}

// Adds up table sizes without visiting rows; offset and limit play no part.
bool BinaryStore::count(const StoreFetch& f, qint64* result, Error* error)
{
    if (!f.where.isEmpty())
        return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen,
                                     QStringLiteral("The single-file store does not run SQL.")));
    *result = 0;
    for (const EntityDescription* e : f.entities) {
        const auto it = m_state.tables.constFind(e);
        if (it != m_state.tables.constEnd())
            *result += qint64(it->size());
    }
    return true;
}

// Applies deletions, then rows, then join changes, and writes the result before taking it over. On
// false the tables, joins and index are as before, so the same request can be tried again.
bool BinaryStore::save(const StoreSaveRequest& request, Error* error)
{
    // Changes go to a copy; only a written file makes it the state.
    State next = m_state;
    for (const ObjectRef& ref : request.deleted) {
        next.tables[ref.entity].erase(ref.pk);
        // Removes each join with the deleted record on either side. To-one slots in other rows are
        // not touched here; they change only through the updated rows of the request.
        for (auto it = next.joins.begin(); it != next.joins.end();) {
            if (it->second.first.pk == ref.pk || it->second.second.pk == ref.pk)
                it = next.joins.erase(it);
            else
                ++it;
        }
    }
    // The saved rows must own their values: the objects they came from change on.
    auto owned = [](const StoreRow& row) {
        StoreRow copy = row;
        copy.attributes = row.values();
        copy.attributesRef = nullptr;
        return copy;
    };
    // Inserts and updates both replace the whole row, so an updated row must carry all its values
    // and not just the changed ones.
    for (const StoreRow& row : request.inserted)
        next.tables[row.ref.entity][row.ref.pk] = owned(row);
    for (const StoreRow& row : request.updated)
        next.tables[row.ref.entity][row.ref.pk] = owned(row);
    for (const JoinChange& c : request.joinChanges) {
        if (c.added)
            next.joins[{c.owner, c.a.pk, c.b.pk}] = {c.a, c.b};
        else
            next.joins.erase({c.owner, c.a.pk, c.b.pk});
    }
    // The saved counter only moves forward: 12 saved and 15 running give 15, so keys below 15 are
    // not handed out again after reopening.
    next.savedNextPk = std::max(next.savedNextPk, m_nextPk);
    if (!writeState(next, error))
        return false;
    m_state = std::move(next);
    // The index was built from the old joins and slots and would give outdated records. The
    // metadata mark is cleared only now, as a failed write must leave it set.
    m_relatedIndex.clear();
    clearMetadataChanged();
    return true;
}

bool BinaryStore::exportSnapshot(StoreSnapshot* snapshot, Error*)
{
    *snapshot = snapshotOf(m_state);
    // Takes the running counter into account, so a store made from this snapshot starts above keys
    // used since the last save.
    snapshot->nextPk = std::max(m_state.savedNextPk, m_nextPk);
    return true;
}
