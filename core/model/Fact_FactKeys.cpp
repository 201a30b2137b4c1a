#include "model/Fact.h"

#include "foundation/StringTables.h"

const QMap<int, QString>& Fact::factKeyDictionary()
{
    static const QMap<int, QString> empty;
    return empty;
}

const QHash<QString, int>& Fact::factTypeDictionary()
{
    static const QHash<QString, int> empty;
    return empty;
}

int Fact::factTypeForKey(const QString&)
{
    return 0;
}

QString Fact::factKeyForType(int)
{
    return {};
}

QString Fact::localizedStringForFactKey(const QString& key)
{
    if (key.isEmpty())
        return {};
    return StringTables::localizedString(key, QStringLiteral("FactStrings"), QStringLiteral("GenorraCore"));
}

QString Fact::factKeyForGedcomTag(const QString&)
{
    return {};
}

QString Fact::gedcomTagForFactKey(const QString&)
{
    return {};
}
