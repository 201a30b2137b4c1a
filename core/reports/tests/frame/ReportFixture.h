#pragma once

#include "ReportDatabaseFixture.h"

#include "model/DateParser.h"

#include "objectstore/ManagedObject.h"

#include <QRegularExpression>

// A family database in memory, and small builders for the records the reports read.
class ReportFixture : public ReportDatabaseFixture
{
protected:
    ManagedObject* insert(const QString& entity, const QVariantMap& values = {})
    {
        ManagedObject* object = context()->insertNewObjectForEntityForName(entity);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            object->setValue(it.value(), it.key());
        return object;
    }

    static QDateTime parsed(const QString& date)
    {
        return DateParser::dateFromString(date);
    }

    // Name parts first: entity classes recompute the cached names from them, and the fixture pins
    // the cached names afterwards so expected texts do not depend on the user's name format.
    ManagedObject* person(const QString& first, const QString& last, bool female = false)
    {
        ManagedObject* p = insert(QStringLiteral("Person"), {{QStringLiteral("firstName"), first},
                                                             {QStringLiteral("lastName"), last},
                                                             {QStringLiteral("isFemale"), female}});
        p->setValue(QStringLiteral("%1 %2").arg(first, last), QStringLiteral("cached_fullName"));
        p->setValue(QStringLiteral("%1 %2").arg(last, first).toLower(), QStringLiteral("cached_fullNameForSorting"));
        return p;
    }

    // A person event of `key` with a date (and the person's cached values, as the events keep them).
    ManagedObject* personEvent(ManagedObject* person, const QString& key, const QString& date, ManagedObject* place = nullptr);
    ManagedObject* family(ManagedObject* man, ManagedObject* woman)
    {
        ManagedObject* f = insert(QStringLiteral("Family"));
        f->setToOne(man, QStringLiteral("man"));
        f->setToOne(woman, QStringLiteral("woman"));
        return f;
    }
    ManagedObject* familyEvent(ManagedObject* family, const QString& key, const QString& date, ManagedObject* place = nullptr);
    ManagedObject* child(ManagedObject* family, ManagedObject* child, int type = 0)
    {
        ManagedObject* relation = insert(QStringLiteral("ChildRelation"), {{QStringLiteral("type"), type}});
        relation->setToOne(family, QStringLiteral("family"));
        relation->setToOne(child, QStringLiteral("child"));
        return relation;
    }
    ManagedObject* place(const QString& name, const QString& country = {})
    {
        return insert(QStringLiteral("Place"), {{QStringLiteral("place"), name}, {QStringLiteral("country"), country}});
    }

    // The text between the first `<body...>` and `</body>`, or the whole text.
    static QString body(const QString& html)
    {
        const qsizetype start = html.indexOf(QStringLiteral("</h1>"));
        const qsizetype end = html.lastIndexOf(QStringLiteral("</body>"));
        if (start < 0 || end < 0)
            return html;
        return html.mid(start + 5, end - start - 5);
    }

    static qsizetype count(const QString& html, const QString& what) { return html.count(what); }

    static const QString HostileName; // the name that must come out as text
};
