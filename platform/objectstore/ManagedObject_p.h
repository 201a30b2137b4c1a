#pragma once

// Internals shared by ManagedObject and ManagedObjectContext.

#include "objectstore/ManagedObject.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>
#include <vector>

namespace ObjectFlag {
enum : int {
    Inserted = 0x1,       // new, no record in the store yet
    Updated = 0x2,        // has a record and unsaved changes
    Deleted = 0x4,        // deleted (pending, or saved and gone)
    HasRecord = 0x8,      // a record exists in the store
    BeingDeleted = 0x10,  // delete rules running; stops cascades from coming back
    Missing = 0x20,       // its record vanished from the store
};
}

// A to-many value: insertion order kept for stable results, a hash once it grows.
struct ToManySet
{
    QList<ManagedObject*> list;
    QSet<ManagedObject*> index;

    [[nodiscard]] bool contains(ManagedObject* o) const
    {
        return list.size() < 16 ? list.contains(o) : index.contains(o);
    }
    void add(ManagedObject* o)
    {
        list.append(o);
        if (list.size() == 16)
            index = QSet<ManagedObject*>(list.begin(), list.end());
        else if (list.size() > 16)
            index.insert(o);
    }
    void remove(ManagedObject* o)
    {
        list.removeOne(o);
        if (!index.isEmpty()) {
            index.remove(o);
            if (list.size() < 16)
                index.clear();
        }
    }
};

// Values as last saved, kept from the first change on.
struct CommittedValues
{
    std::vector<QVariant> attributes;
    std::vector<ManagedObject*> toOnes;
    std::vector<std::optional<QList<ManagedObject*>>> toManys;   // filled on the first change of each
    std::vector<bool> changedAttributes;
    std::vector<bool> changedRelationships;
};

struct ManagedObject::Data
{
    std::vector<QVariant> attributes;
    std::vector<ManagedObject*> toOnes;
    std::vector<std::unique_ptr<ToManySet>> toManys;   // null until loaded
    std::unique_ptr<CommittedValues> committed;
};

struct ManagedObject::Observers
{
    NotificationCenter center;
    QHash<QString, QSet<QString>> dependents;   // key -> derived keys that depend on it
};

// Same value in the model's sense: nil differs from "" and 0.
inline bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    return a.typeId() == b.typeId() && a == b;
}
