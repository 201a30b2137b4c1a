#include "charts/ChartRecordOrder.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"

#include <algorithm>

namespace ChartRecordOrder {

namespace {

// Dates first, missing dates last.
int compareDates(const QDateTime& a, const QDateTime& b)
{
    if (a.isValid() != b.isValid())
        return a.isValid() ? -1 : 1;
    if (!a.isValid() || a == b)
        return 0;
    return a < b ? -1 : 1;
}

int compareIdentity(const ManagedObject* a, const ManagedObject* b)
{
    if (a->primaryKey() != b->primaryKey())
        return a->primaryKey() < b->primaryKey() ? -1 : 1;
    return QString::compare(a->objectID().URIRepresentation(), b->objectID().URIRepresentation());
}

} // namespace

bool personLessThan(const Person* a, const Person* b)
{
    if (int c = compareDates(a->birthDateAsDate(), b->birthDateAsDate()))
        return c < 0;
    if (int c = QString::compare(a->fullName(), b->fullName()))
        return c < 0;
    return compareIdentity(a, b) < 0;
}

bool familyLessThan(const Family* a, const Family* b)
{
    if (int c = compareDates(a->marriageDateAsDate(), b->marriageDateAsDate()))
        return c < 0;
    return compareIdentity(a, b) < 0;
}

QList<ChildRelation*> childRelationsOfPerson(const Person* person)
{
    QList<ChildRelation*> relations;
    for (ManagedObject* o : person->toMany(QStringLiteral("childRelations"))) {
        if (auto* r = dynamic_cast<ChildRelation*>(o))
            relations.append(r);
    }
    std::stable_sort(relations.begin(), relations.end(), [](const ChildRelation* a, const ChildRelation* b) {
        if (a->relationType() != b->relationType())
            return a->relationType() < b->relationType();
        const Family* fa = a->family();
        const Family* fb = b->family();
        if (!fa || !fb)
            return fa && !fb;
        return familyLessThan(fa, fb);
    });
    return relations;
}

QList<Family*> familiesWithPersonAsParent(const Person* person)
{
    QList<Family*> asMan, asWoman;
    for (ManagedObject* o : person->toMany(QStringLiteral("familiesAsMan"))) {
        if (auto* f = dynamic_cast<Family*>(o))
            asMan.append(f);
    }
    for (ManagedObject* o : person->toMany(QStringLiteral("familiesAsWoman"))) {
        if (auto* f = dynamic_cast<Family*>(o))
            asWoman.append(f);
    }
    std::stable_sort(asMan.begin(), asMan.end(), familyLessThan);
    std::stable_sort(asWoman.begin(), asWoman.end(), familyLessThan);
    return asMan + asWoman;
}

QList<Family*> familiesByMarriageDate(const Person* person)
{
    QList<Family*> families = familiesWithPersonAsParent(person);
    std::stable_sort(families.begin(), families.end(), familyLessThan);
    return families;
}

QList<ChildRelation*> childRelationsOfFamily(const Family* family)
{
    QList<ChildRelation*> relations = family->childRelations();
    std::stable_sort(relations.begin(), relations.end(), [](const ChildRelation* a, const ChildRelation* b) {
        const Person* ca = a->child();
        const Person* cb = b->child();
        if (!ca || !cb)
            return ca && !cb;
        return personLessThan(ca, cb);
    });
    return relations;
}

QList<Person*> sortedPersons(QList<Person*> persons)
{
    std::stable_sort(persons.begin(), persons.end(), personLessThan);
    return persons;
}

} // namespace ChartRecordOrder
