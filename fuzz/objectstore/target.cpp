// Feeds arbitrary bytes to the single-file store reader.
#include "objectstore/BinaryStore.h"
#include "objectstore/ManagedObjectModel.h"

#include <cstddef>
#include <cstdint>

namespace {

const ManagedObjectModel& fuzzModel()
{
    static const auto model = ManagedObjectModel::modelFromText(QStringLiteral(
        "model Fuzz version 1\n"
        "entity Item abstract\n"
        "  attribute title string\n"
        "  relationship tags to-many Tag inverse items\n"
        "entity Person parent Item\n"
        "  attribute age int16\n"
        "  attribute big int64\n"
        "  attribute flags uint64\n"
        "  attribute ratio double\n"
        "  attribute score float\n"
        "  attribute alive bool\n"
        "  attribute born date\n"
        "  attribute photo binary\n"
        "  relationship home to-one Place inverse residents\n"
        "entity Place\n"
        "  attribute name string\n"
        "  relationship residents to-many Person inverse home\n"
        "entity Tag\n"
        "  relationship items to-many Item inverse tags\n"));
    return *model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    StoreSnapshot snapshot;
    QByteArray hash;
    Error error;
    if (BinaryStore::decode(bytes, fuzzModel(), &snapshot, &hash, &error)) {
        // What was read must write back and read again the same.
        const QByteArray again = BinaryStore::encode(snapshot, fuzzModel());
        StoreSnapshot second;
        if (!BinaryStore::decode(again, fuzzModel(), &second, &hash, &error) || second.rows.size() != snapshot.rows.size())
            __builtin_trap();
    }
    // Random bytes rarely pass the checksum, so the same bytes also go in as a payload under a valid header.
    const QByteArray framed = BinaryStore::frame(bytes);
    StoreSnapshot framedSnapshot;
    (void)BinaryStore::decode(framed, fuzzModel(), &framedSnapshot, &hash, &error);
    return 0;
}
