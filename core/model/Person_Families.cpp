#include "model/Person.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"

namespace {

QList<Family*> families(const QList<ManagedObject*>& objects)
{
    QList<Family*> result;
    for (ManagedObject* o : objects)
        if (auto* family = dynamic_cast<Family*>(o))
            result.append(family);
    return result;
}

} // namespace

QList<Family*> Person::familiesWithPersonAsParent() const
{
    return families(toMany(QStringLiteral("familiesAsMan"))) + families(toMany(QStringLiteral("familiesAsWoman")));
}

QList<Family*> Person::familiesWithPersonAsChild() const
{
    QList<Family*> result;
    for (ManagedObject* o : toMany(QStringLiteral("childRelations")))
        if (auto* family = dynamic_cast<Family*>(o->toOne(QStringLiteral("family"))))
            result.append(family);
    return result;
}

QList<Family*> Person::familiesWithPerson() const
{
    return familiesWithPersonAsParent() + familiesWithPersonAsChild();
}

int Person::familiesWithPersonCount() const
{
    return int(familiesWithPerson().size());
}

Family* Person::representativeFamily() const
{
    const QList<Family*> asParent = familiesWithPersonAsParent();
    if (!asParent.isEmpty())
        return asParent.first();
    const QList<Family*> asChild = familiesWithPersonAsChild();
    return asChild.isEmpty() ? nullptr : asChild.first();
}

QList<Event*> Person::allFamilyEvents() const
{
    QList<Event*> result;
    for (Family* family : familiesWithPersonAsParent())
        for (FamilyEvent* event : family->events())
            result.append(event);
    return result;
}

Person* Person::representativeParent(bool mother) const
{
    for (ManagedObject* o : toMany(QStringLiteral("childRelations"))) {
        auto* relation = dynamic_cast<ChildRelation*>(o);
        if (!relation || relation->relationType() != 0)
            continue;
        const Family* family = relation->family();
        if (!family)
            continue;
        if (Person* parent = mother ? family->woman() : family->man())
            return parent;
    }
    return nullptr;
}

Person* Person::representativeFather() const
{
    return representativeParent(false);
}

Person* Person::representativeMother() const
{
    return representativeParent(true);
}

bool Person::hasFather() const
{
    for (const Family* family : familiesWithPersonAsChild())
        if (family->man())
            return true;
    return false;
}

bool Person::hasMother() const
{
    for (const Family* family : familiesWithPersonAsChild())
        if (family->woman())
            return true;
    return false;
}
