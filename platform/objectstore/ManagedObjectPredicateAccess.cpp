/*
 * Answers what predicates ask about a value, trying it as a managed object first and as a
 * QVariantMap second. Any other value has no keys and is no object.
 */
#include "objectstore/ManagedObjectPredicateAccess.h"

#include "objectstore/ManagedObject.h"

QVariant ManagedObjectPredicateAccess::valueForKey(const QVariant& object, const QString& key) const
{
    if (ManagedObject* o = ManagedObject::fromVariant(object)) {
        if (key == QLatin1String("self") || key == QLatin1String("SELF"))
            return object;
        return o->value(key);
    }
    if (object.typeId() == QMetaType::QVariantMap)
        return object.toMap().value(key);
    return {};
}

bool ManagedObjectPredicateAccess::isObject(const QVariant& value) const
{
    return ManagedObject::fromVariant(value) != nullptr || value.typeId() == QMetaType::QVariantMap;
}

bool ManagedObjectPredicateAccess::sameObject(const QVariant& a, const QVariant& b) const
{
    ManagedObject* x = ManagedObject::fromVariant(a);
    ManagedObject* y = ManagedObject::fromVariant(b);
    // With one managed object and one plain value, the null pointer makes them differ; two plain
    // values compare by QVariant equality.
    if (x || y)
        return x == y;
    return a == b;
}
