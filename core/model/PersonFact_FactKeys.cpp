#include "model/PersonFact.h"

#include "model/KeyTable_p.h"

namespace {

const KeyTable& table()
{
    static const KeyTable t{
        {0, "_PersonFact_SocialSecurityNumber", "SSN"},
        {1, "_PersonFact_CasteName", "CAST"},
        {2, "_PersonFact_PhysicalDescription", "DSCR"},
        {3, "_PersonFact_NationalID", "IDNO"},
        {4, "_PersonFact_Possession", "PROP"},
        {5, "_PersonFact_EyeColor", "EYES"},
        {6, "_PersonFact_Height", "HEIG"},
        {7, "_PersonFact_Race", "RACE"},
        {8, "_PersonFact_SkinColor", "COLO"},
        {9, "_PersonFact_Weight", "WEIG"},
        {10, "_PersonFact_NationalOrTribalOrigin", "NATI"},
        {11, "_PersonFact_Email", "EMAI"},
        {12, "_PersonFact_Phone", "PHON"},
    };
    return t;
}

} // namespace

const QMap<int, QString>& PersonFact::factKeyDictionary()
{
    return table().keyForType;
}

const QHash<QString, int>& PersonFact::factTypeDictionary()
{
    return table().typeForKey;
}

int PersonFact::factTypeForKey(const QString& key)
{
    const auto it = table().typeForKey.constFind(key);
    return it != table().typeForKey.cend() ? it.value() : Fact::factTypeForKey(key);
}

QString PersonFact::factKeyForType(int type)
{
    const auto it = table().keyForType.constFind(type);
    return it != table().keyForType.cend() ? it.value() : Fact::factKeyForType(type);
}

QString PersonFact::factKeyForGedcomTag(const QString& tag)
{
    const auto it = table().keyForTag.constFind(tag);
    return it != table().keyForTag.cend() ? it.value() : Fact::factKeyForGedcomTag(tag);
}

QString PersonFact::gedcomTagForFactKey(const QString& key)
{
    const auto it = table().tagForKey.constFind(key);
    return it != table().tagForKey.cend() ? it.value() : Fact::gedcomTagForFactKey(key);
}
