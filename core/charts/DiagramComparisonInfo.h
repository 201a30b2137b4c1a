#pragma once

#include <QList>
#include <QtGlobal>

#include <initializer_list>

// What a chart object stands for, so that a rebuild finds the object an earlier build made: one
// record (a person box), or two groups of objects (a line from its from-objects to its
// to-objects), optionally with a tag. Compared and hashed by value; a null info is never found.
struct DiagramComparisonInfo
{
    QList<const void*> fromObjects;
    QList<const void*> toObjects;
    qint64 tag = 0;

    DiagramComparisonInfo() = default;
    explicit DiagramComparisonInfo(const void* object, qint64 kind = 0)
        : tag(kind)
    {
        if (object)
            fromObjects.append(object);
    }
    static DiagramComparisonInfo forConnection(QList<const void*> from, QList<const void*> to)
    {
        DiagramComparisonInfo info;
        info.fromObjects = std::move(from);
        info.toObjects = std::move(to);
        return info;
    }
    [[nodiscard]] bool isNull() const { return fromObjects.isEmpty() && toObjects.isEmpty() && tag == 0; }
    bool operator==(const DiagramComparisonInfo&) const = default;
};
