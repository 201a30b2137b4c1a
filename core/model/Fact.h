#pragma once

#include <QHash>
#include <QMap>
#include <QString>

// Base of person facts. Like events, the kind is a stored number in "type" and a key such as
// "_PersonFact_Phone" in code; `Fact` itself knows no kind. Tables are built once, thread-safely.
class Fact
{
public:
    // FactKeys
    [[nodiscard]] static const QMap<int, QString>& factKeyDictionary();
    [[nodiscard]] static const QHash<QString, int>& factTypeDictionary();
    [[nodiscard]] static int factTypeForKey(const QString& key);
    [[nodiscard]] static QString factKeyForType(int type);
    // The key's text from the table "FactStrings"; the key itself when the table has none.
    [[nodiscard]] static QString localizedStringForFactKey(const QString& key);

    // GedcomSupport
    [[nodiscard]] static QString factKeyForGedcomTag(const QString& tag);
    [[nodiscard]] static QString gedcomTagForFactKey(const QString& key);
};
