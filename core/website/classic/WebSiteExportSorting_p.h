#pragma once

#include "model/Person.h"

#include <QDateTime>
#include <QList>

#include <algorithm>

// Orders for rows that come from unordered relations: by date, then sort name, then object ID, so
// that every run writes the same pages.
namespace WebSiteExportSorting {

inline bool personBornBefore(const Person* a, const Person* b)
{
    const QDateTime da = a->birthDateAsDate(), db = b->birthDateAsDate();
    if (da.isValid() != db.isValid())
        return !da.isValid(); // no date first, as the store's ascending order puts nil first
    if (da.isValid() && da != db)
        return da < db;
    const QString na = a->value(QStringLiteral("cached_fullNameForSorting")).toString();
    const QString nb = b->value(QStringLiteral("cached_fullNameForSorting")).toString();
    const int c = QString::compare(na, nb);
    if (c != 0)
        return c < 0;
    return a->primaryKey() < b->primaryKey();
}

inline void sortPersonsByBirthDate(QList<Person*>& persons)
{
    std::sort(persons.begin(), persons.end(), personBornBefore);
}

} // namespace WebSiteExportSorting
