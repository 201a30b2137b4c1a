#pragma once

#include "model/Fact.h"

// Facts of one person (phone, height, national ID ...). The stored "type" numbers are part of the
// database format: never renumber them.
class PersonFact : public Fact
{
public:
    [[nodiscard]] static const QMap<int, QString>& factKeyDictionary();
    [[nodiscard]] static const QHash<QString, int>& factTypeDictionary();
    // 0 for an unknown key.
    [[nodiscard]] static int factTypeForKey(const QString& key);
    [[nodiscard]] static QString factKeyForType(int type);
    [[nodiscard]] static QString factKeyForGedcomTag(const QString& tag);
    [[nodiscard]] static QString gedcomTagForFactKey(const QString& key);
};
