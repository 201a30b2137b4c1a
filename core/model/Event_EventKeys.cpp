#include "model/Event.h"

#include "foundation/StringTables.h"

const QMap<int, QString>& Event::eventKeyDictionary()
{
    static const QMap<int, QString> empty;
    return empty;
}

const QHash<QString, int>& Event::eventTypeDictionary()
{
    static const QHash<QString, int> empty;
    return empty;
}

int Event::eventTypeForKey(const QString&)
{
    return 0;
}

QString Event::eventKeyForType(int)
{
    return {};
}

bool Event::eventKeyIsLDSEvent(const QString&)
{
    return false;
}

QStringList Event::statusKeysForLDSEvent(const QString&)
{
    return {};
}

QString Event::localizedStringForEventKey(const QString& key)
{
    if (key.isEmpty())
        return {};
    return StringTables::localizedString(key, QStringLiteral("EventStrings"), QStringLiteral("GenorraCore"));
}

QString Event::eventKeyForGedcomTag(const QString&)
{
    return {};
}

QString Event::gedcomTagForEventKey(const QString&)
{
    return {};
}
