#include "sync/SyncFraming.h"

#include "foundation/StringTables.h"

#include <QStringList>

namespace SyncFraming {

QStringList allowedMessageClasses()
{
    return {QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary"), QStringLiteral("NSArray"),
            QStringLiteral("NSMutableArray"),  QStringLiteral("NSSet"),               QStringLiteral("NSMutableSet"),
            QStringLiteral("NSString"),        QStringLiteral("NSMutableString")};
}

QString localizedSyncText(const QString& key)
{
    const QString table = QStringLiteral("LocalizedGNRCoreSync");
    const QString bundle = QStringLiteral("GenorraCore");
    if (!StringTables::hasKey(key, table, bundle, StringTables::currentLanguage())
        && !StringTables::hasKey(key, table, bundle, QStringLiteral("en")))
        return {};
    return StringTables::localizedString(key, table, bundle);
}

} // namespace SyncFraming

uint32_t uint32FromLittleEndianData(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

void createLittleEndianCharArrayFromUINT32(unsigned char* bytes, uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value & 0xFF);
    bytes[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    bytes[2] = static_cast<unsigned char>((value >> 16) & 0xFF);
    bytes[3] = static_cast<unsigned char>((value >> 24) & 0xFF);
}
