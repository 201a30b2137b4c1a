#include "sync/SyncFraming.h"

#include "foundation/DisplayText.h"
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

// What the other computer calls itself, as shown in the pairing window and kept with the pairing. The
// other side chooses it, so nothing in it may reorder or hide what is shown around it: controls and
// format characters (direction marks, overrides and isolates, invisible joiners), private-use and
// unassigned code points go, and compatibility forms (full-width brackets, digits and letters) become
// the plain characters they imitate.
QString SyncFraming::shownPeerName(const QVariant& value)
{
    constexpr qsizetype longest = 80;
    DisplayText::CleaningRules rules;
    rules.keepJoiners = false;
    rules.keepPrivateAndUnassigned = false;
    const QString normalized = value.toString().left(4 * longest).normalized(QString::NormalizationForm_KC);
    return DisplayText::cut(DisplayText::withoutHiddenCharacters(normalized, -1, rules).simplified(), longest);
}
