#include "model/ManagedObjectContext_ContextFamily.h"

#include "model/ManagedObjectContext_ContextOperations_p.h"

using namespace ContextOperations;

namespace {
const QString FamilyEntity = QStringLiteral("Family");
} // namespace

namespace ContextFamily {

ManagedObject* createNewFamily(ManagedObjectContext* context)
{
    return context->insertNewObjectForEntityForName(FamilyEntity);
}

ManagedObject* createNewFamilyWithPersonAsMan(ManagedObjectContext* context, ManagedObject* man, ManagedObject* woman,
                                              const QList<ManagedObject*>& andChildren)
{
    QList<ManagedObject*> relations;
    relations.reserve(andChildren.size());
    for (ManagedObject* child : andChildren) {
        ManagedObject* relation = context->insertNewObjectForEntityForName(QStringLiteral("ChildRelation"));
        relation->setToOne(child, QStringLiteral("child"));
        relations.append(relation);
    }
    return createNewFamilyWithPersonAsManAndChildRelations(context, man, woman, relations);
}

ManagedObject* createNewFamilyWithPersonAsManAndChildRelations(ManagedObjectContext* context, ManagedObject* man,
                                                               ManagedObject* woman,
                                                               const QList<ManagedObject*>& andChildRelations)
{
    ManagedObject* family = createNewFamily(context);
    if (man)
        family->setToOne(man, QStringLiteral("man"));
    if (woman)
        family->setToOne(woman, QStringLiteral("woman"));
    if (!andChildRelations.isEmpty())
        family->addObjects(andChildRelations, QStringLiteral("childRelations"));
    return family;
}

void removeFamily(ManagedObjectContext* context, ManagedObject* family)
{
    remove(context, family);
}

QList<ManagedObject*> allFamiliesInContext(ManagedObjectContext* context)
{
    return fetchAll(context, FamilyEntity);
}

ManagedObject* anyFamilyInContext(ManagedObjectContext* context)
{
    return fetchAny(context, FamilyEntity);
}

qint64 familyCountInContext(ManagedObjectContext* context)
{
    return count(context, FamilyEntity);
}

} // namespace ContextFamily
