#pragma once

#include <QHash>
#include <QMap>
#include <QString>

#include <initializer_list>

// One kind table of events or facts: stored number, key and GEDCOM tag in both directions.
// Built once from a fixed list and read-only afterwards, so lookups need no lock.
struct KeyTableRow
{
    int type;
    const char* key;
    const char* tag;
};

struct KeyTable
{
    QMap<int, QString> keyForType;
    QHash<QString, int> typeForKey;
    QHash<QString, QString> tagForKey;
    QHash<QString, QString> keyForTag;

    KeyTable(std::initializer_list<KeyTableRow> rows)
    {
        for (const KeyTableRow& row : rows) {
            const QString key = QString::fromLatin1(row.key);
            const QString tag = QString::fromLatin1(row.tag);
            keyForType.insert(row.type, key);
            tagForKey.insert(key, tag);
            keyForTag.insert(tag, key);
        }
        for (auto it = keyForType.cbegin(); it != keyForType.cend(); ++it)
            typeForKey.insert(it.value(), it.key());
    }
};
