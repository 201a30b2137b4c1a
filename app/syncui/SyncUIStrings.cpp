/*
 * Looks up Latin-1 keys in two fixed string tables, so that callers name only the key.
 */
#include "syncui/SyncUIStrings.h"

#include "foundation/StringTables.h"

QString SyncUIStrings::syncText(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("LocalizedSync"));
}

QString SyncUIStrings::commonText(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Common"));
}
