#pragma once

#include "ReportDatabaseFixture.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"

// A family database in memory with builders that go through the record classes, so the cached
// birth, death and marriage values are kept as the application keeps them.
class PersonReportsFixture : public ReportDatabaseFixture
{
protected:
    template <class T>
    T* insert(const char* entity)
    {
        auto* object = dynamic_cast<T*>(context()->insertNewObjectForEntityForName(QString::fromUtf8(entity)));
        EXPECT_NE(object, nullptr) << entity;
        return object;
    }

    // The cached name is pinned so expected texts do not depend on the name format setting.
    Person* person(const QString& first, const QString& last, bool female = false)
    {
        auto* p = insert<Person>("Person");
        p->setFirstName(first);
        p->setLastName(last);
        p->setIsFemale(female);
        p->setValue(QStringLiteral("%1 %2").arg(first, last), QStringLiteral("cached_fullName"));
        return p;
    }
    PersonEvent* event(Person* p, const QString& key, const QString& date, const QString& place = {})
    {
        PersonEvent* e = p->createNewPersonEvent();
        e->setType(PersonEvent::eventTypeForKey(key));
        if (!date.isEmpty())
            e->setDate(date);
        if (!place.isEmpty())
            e->setPlace(place);
        return e;
    }
    Person* born(const QString& first, const QString& last, bool female, const QString& date, const QString& place = {})
    {
        Person* p = person(first, last, female);
        event(p, QStringLiteral("_PersonEvent_Birth"), date, place);
        return p;
    }
    Family* family(Person* man, Person* woman)
    {
        auto* f = insert<Family>("Family");
        f->setToOne(man, QStringLiteral("man"));
        f->setToOne(woman, QStringLiteral("woman"));
        return f;
    }
    FamilyEvent* familyEvent(Family* f, const QString& key, const QString& date, const QString& place = {})
    {
        FamilyEvent* e = f->createNewFamilyEvent();
        e->setType(FamilyEvent::eventTypeForKey(key));
        if (!date.isEmpty())
            e->setDate(date);
        if (!place.isEmpty())
            e->setPlace(place);
        return e;
    }
    ChildRelation* child(Family* f, Person* c, int type = 0)
    {
        ChildRelation* relation = f->addChildToFamily(c);
        relation->setRelationType(type);
        return relation;
    }

    static const QString HostileName; // must come out as text, never as markup
};

inline const QString PersonReportsFixture::HostileName = QStringLiteral("<b>Bold</b> & \"Co\"");
