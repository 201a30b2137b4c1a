#pragma once

#include "model/Event.h"

// The events of a couple (marriage, divorce, spouse sealing ...).
// Its stored "type" numbers are part of the database format: never renumber them.
class FamilyEvent : public Event
{
public:
    // EventKeys
    [[nodiscard]] static const QMap<int, QString>& eventKeyDictionary();
    [[nodiscard]] static const QHash<QString, int>& eventTypeDictionary();
    // 0 for an unknown key (the number of the first kind of the table).
    [[nodiscard]] static int eventTypeForKey(const QString& key);
    [[nodiscard]] static QString eventKeyForType(int type);
    [[nodiscard]] static bool eventKeyIsLDSEvent(const QString& key);
    [[nodiscard]] static QStringList statusKeysForLDSEvent(const QString& key);

    // GedcomSupport; a tag beginning with "@" is a cross-reference and names no kind.
    [[nodiscard]] static QString eventKeyForGedcomTag(const QString& tag);
    [[nodiscard]] static QString gedcomTagForEventKey(const QString& key);
};
