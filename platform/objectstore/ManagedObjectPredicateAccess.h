#pragma once

#include "objectstore/Predicate.h"

// Lets predicates and sort descriptors read managed objects (ManagedObject* inside QVariant), and
// QVariantMap values met on the way.
class ManagedObjectPredicateAccess final : public PredicateObjectAccess
{
public:
    [[nodiscard]] QVariant valueForKey(const QVariant& object, const QString& key) const override;
    [[nodiscard]] bool isObject(const QVariant& value) const override;
    [[nodiscard]] bool sameObject(const QVariant& a, const QVariant& b) const override;
};
