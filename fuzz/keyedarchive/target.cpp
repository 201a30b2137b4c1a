// Keyed-archive reader: any input gives an object graph or an error, never a crash or a hang.
#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Reads every typed form, so the typed decoders see hostile values too.
class FuzzObject : public Archivable
{
public:
    QString archiveClassName() const override { return QStringLiteral("FuzzObject"); }
    void encodeWithCoder(KeyedArchiver&) const override {}
    bool initWithCoder(KeyedUnarchiver& coder) override
    {
        (void)coder.decodeStringForKey(QStringLiteral("name"));
        (void)coder.decodeInt32ForKey(QStringLiteral("age"));
        (void)coder.decodeInt64ForKey(QStringLiteral("age"));
        (void)coder.decodeBoolForKey(QStringLiteral("flag"));
        (void)coder.decodeDoubleForKey(QStringLiteral("ratio"));
        (void)coder.decodeFloatForKey(QStringLiteral("ratio"));
        (void)coder.decodeDataForKey(QStringLiteral("data"));
        (void)coder.decodeRectForKey(QStringLiteral("frame"));
        (void)coder.decodePointForKey(QStringLiteral("name"));
        (void)coder.decodeSizeForKey(QStringLiteral("name"));
        // Not kept: a strong reference back would make a cycle that outlives the test.
        (void)coder.decodeObjectForKey(QStringLiteral("partner"));
        return coder.isValid();
    }
};

const QStringList Allowed{QStringLiteral("NSArray"), QStringLiteral("NSMutableArray"), QStringLiteral("NSDictionary"),
                          QStringLiteral("NSMutableDictionary"), QStringLiteral("NSDate"), QStringLiteral("NSSet"),
                          QStringLiteral("NSString"), QStringLiteral("NSData"), QStringLiteral("FuzzObject")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        ArchivableRegistry::registerClass<FuzzObject>(QStringLiteral("FuzzObject"));
        return true;
    }();
    (void)registered;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Error error;
    const std::optional<QVariant> root = KeyedUnarchiver::unarchiveObjectWithData(bytes, Allowed, &error);
    if (!root && error.code() != Error::CoderReadCorrupt && error.code() != Error::CoderValueNotFound)
        std::abort();
    return 0;
}
