#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

// Base of person and family events. The kind of an event is stored as a small number in "type";
// code, string tables and GEDCOM name it by a key such as "_PersonEvent_Birth".
//
// The key tables (EventKeys, GedcomSupport, LDSSupport) are class-level: `Event` itself knows no
// kind and answers empty values; `PersonEvent` and `FamilyEvent` answer from their own tables and
// hand anything they do not know on to `Event`. All tables are built once, thread-safely, and are
// immutable afterwards. A null QString stands for "no key" / "no tag".
class Event
{
public:
    // EventKeys
    [[nodiscard]] static const QMap<int, QString>& eventKeyDictionary();
    [[nodiscard]] static const QHash<QString, int>& eventTypeDictionary();
    [[nodiscard]] static int eventTypeForKey(const QString& key);
    [[nodiscard]] static QString eventKeyForType(int type);
    [[nodiscard]] static bool eventKeyIsLDSEvent(const QString& key);
    // Empty for a key that is no LDS ordinance.
    [[nodiscard]] static QStringList statusKeysForLDSEvent(const QString& key);
    // The key's text from the table "EventStrings"; the key itself when the table has none.
    [[nodiscard]] static QString localizedStringForEventKey(const QString& key);

    // GedcomSupport
    [[nodiscard]] static QString eventKeyForGedcomTag(const QString& tag);
    [[nodiscard]] static QString gedcomTagForEventKey(const QString& key);

    // LDSSupport: the "STAT" values of LDS ordinances; exact, case-sensitive matches.
    [[nodiscard]] static QString gedcomTagForStatusKey(const QString& statusKey);
    [[nodiscard]] static QString statusKeyForGedcomTag(const QString& tag);
    // The status key's text from the application's default string table.
    [[nodiscard]] static QString statusStringForLDSStatusKey(const QString& statusKey);
};
