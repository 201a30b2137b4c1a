#pragma once

#include "objectstore/ManagedObject.h"

#include <QCollator>
#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

// Sorting helpers of the list reports: a missing value is smaller than any value, so it comes
// first in ascending and last in descending order; equal values keep the store's order (the order
// the records were made in), whatever order a fetch or a set handed them in.
namespace ReportSorting {

// -1, 0, 1 with null texts smallest; texts compare localized and case-insensitively.
inline int compareTexts(const QString& a, const QString& b, const QCollator& collator)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    const int c = collator.compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

inline int compareDates(const QDateTime& a, const QDateTime& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid() ? 0 : (a.isValid() ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The last key of every sort: rows that tie on all shown values come out alike in every print.
inline int compareStoreOrder(const ManagedObject* a, const ManagedObject* b)
{
    const qint64 ka = a ? a->objectID().primaryKey() : 0;
    const qint64 kb = b ? b->objectID().primaryKey() : 0;
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

inline QCollator reportCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Sort by a list of comparisons (each -1/0/1, ascending), the first that differs deciding, then by
// the store's order.
using Comparison = std::function<int(const ManagedObject*, const ManagedObject*)>;
inline void sortObjects(QList<ManagedObject*>& objects, const QList<Comparison>& comparisons)
{
    std::stable_sort(objects.begin(), objects.end(), [&](const ManagedObject* a, const ManagedObject* b) {
        for (const Comparison& compare : comparisons) {
            const int c = compare(a, b);
            if (c != 0)
                return c < 0;
        }
        return compareStoreOrder(a, b) < 0;
    });
}

} // namespace ReportSorting
