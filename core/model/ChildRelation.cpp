#include "model/ChildRelation.h"

#include "model/Family.h"
#include "model/Person.h"
#include "model/RecordSupport_p.h"

namespace {
const QString kType = QStringLiteral("type");
}

QSet<QString> ChildRelation::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames() + QSet<QString>{kType};
}

QSet<QString> ChildRelation::syncedToOneRelationNames() const
{
    return SyncedObject::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("child"), QStringLiteral("family")};
}

QSet<QString> ChildRelation::requiredAttributesAfterSyncing() const
{
    return SyncedObject::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("child"), QStringLiteral("family")};
}

int ChildRelation::relationType() const
{
    return modelValue(kType).toInt();
}

void ChildRelation::setRelationType(int type)
{
    setModelValue(type, kType);
}

void ChildRelation::setNilValueForKey(const QString& key)
{
    setModelValue(key == kType ? QVariant(0) : QVariant(), key);
}

QString ChildRelation::localizedRelationTypeString() const
{
    return localizedRelationTypeString(relationType());
}

QString ChildRelation::localizedRelationTypeString(int type)
{
    static const char* const keys[] = {"_ChildRelationType_Biological", "_ChildRelationType_Adopted",
                                       "_ChildRelationType_Step"};
    if (type < 0 || type > 2)
        return {};
    return RecordSupport::coreString(QLatin1String(keys[type]), QStringLiteral("ChildRelations"));
}

Person* ChildRelation::child() const
{
    return dynamic_cast<Person*>(toOne(QStringLiteral("child")));
}

Family* ChildRelation::family() const
{
    return dynamic_cast<Family*>(toOne(QStringLiteral("family")));
}

QString ChildRelation::childFullName() const
{
    const Person* person = child();
    return person ? person->fullName() : QString();
}

QDateTime ChildRelation::childBirthDateAsDate() const
{
    const Person* person = child();
    return person ? person->birthDateAsDate() : QDateTime();
}

QDateTime ChildRelation::childDeathDateAsDate() const
{
    const Person* person = child();
    return person ? person->deathDateAsDate() : QDateTime();
}

void ChildRelation::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("ChildRelation");
    ManagedObject::registerAccessor(
        c, QStringLiteral("type"), [](const ManagedObject* o) { return o->modelValue(QStringLiteral("type")); },
        [](ManagedObject* o, const QVariant& v) {
            if (v.isNull())
                static_cast<ChildRelation*>(o)->setNilValueForKey(QStringLiteral("type"));
            else
                o->setModelValue(v, QStringLiteral("type"));
        });
    ManagedObject::registerAccessor(
        c, QStringLiteral("relationType"), [](const ManagedObject* o) { return o->modelValue(QStringLiteral("type")); },
        [](ManagedObject* o, const QVariant& v) { static_cast<ChildRelation*>(o)->setRelationType(v.toInt()); });
    getter(c, QStringLiteral("localizedRelationTypeString"),
           static_cast<QString (ChildRelation::*)() const>(&ChildRelation::localizedRelationTypeString));
    getter(c, QStringLiteral("childFullName"), &ChildRelation::childFullName);
    getter(c, QStringLiteral("childBirthDateAsDate"), &ChildRelation::childBirthDateAsDate);
    getter(c, QStringLiteral("childDeathDateAsDate"), &ChildRelation::childDeathDateAsDate);
}
