#pragma once

// Internals shared by ManagedObject and ManagedObjectContext.

#include "objectstore/ManagedObject.h"
#include "objectstore/PersistentStore.h"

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
    InDeletedSet = 0x40,  // deleted with a record still to remove at the next save
    PendingInsert = 0x80, // inserted since the last objects-did-change notification
    PendingDelete = 0x100,
    Listed = 0x200,       // scratch bit of ObjectList::list()
    WrittenAhead = 0x400, // inserted, and its row already in the store's open write-ahead transaction
    ChangedAfterWritingAhead = 0x800,   // ... with values changed since
    ReleasedAhead = 0x1000,   // ... and its values let go since: they load from the store again
};
}

// A set of objects whose membership is one flag bit of each object, kept in insertion order per entity,
// so "what changed among these entities?" looks at those entities only.
class ObjectList
{
public:
    explicit ObjectList(int flag) : m_flag(flag) {}

    [[nodiscard]] bool contains(const ManagedObject* o) const { return (o->m_flags & m_flag) != 0; }
    [[nodiscard]] bool isEmpty() const { return m_count == 0; }
    [[nodiscard]] qsizetype size() const { return m_count; }
    void insert(ManagedObject* o)
    {
        if (contains(o))
            return;
        o->m_flags |= m_flag;
        Bucket& b = bucketFor(o->entity());
        b.order.push_back(o);
        ++b.count;
        ++m_count;
    }
    bool remove(ManagedObject* o)
    {
        if (!contains(o))
            return false;
        o->m_flags &= ~m_flag;
        Bucket& b = bucketFor(o->entity());
        --b.count;
        --m_count;
        if (b.order.size() > size_t(2 * b.count + 64))
            b.order = live(b);
        return true;
    }
    [[nodiscard]] bool touchesAny(const QList<const EntityDescription*>& entities) const
    {
        for (const Bucket& b : m_buckets)
            if (b.count > 0 && entities.contains(b.entity))
                return true;
        return false;
    }
    // Members of the given entities (all when `entities` is null).
    [[nodiscard]] QList<ManagedObject*> list(const QList<const EntityDescription*>* entities = nullptr) const
    {
        QList<ManagedObject*> out;
        for (const Bucket& b : m_buckets) {
            if (b.count == 0 || (entities && !entities->contains(b.entity)))
                continue;
            const auto members = live(b);
            out.append(QList<ManagedObject*>(members.begin(), members.end()));
        }
        return out;
    }
    void clear()
    {
        for (const Bucket& b : m_buckets)
            for (ManagedObject* o : b.order)
                o->m_flags &= ~m_flag;
        m_buckets.clear();
        m_count = 0;
        m_last = 0;
    }

private:
    struct Bucket
    {
        const EntityDescription* entity;
        std::vector<ManagedObject*> order;   // may hold stale or repeated entries; the flag decides
        qsizetype count = 0;
    };

    Bucket& bucketFor(const EntityDescription* e)
    {
        // Few entities, and long runs of the same one: a short list beats a hash.
        if (m_last < m_buckets.size() && m_buckets[m_last].entity == e)
            return m_buckets[m_last];
        for (size_t i = 0; i < m_buckets.size(); ++i) {
            if (m_buckets[i].entity == e) {
                m_last = i;
                return m_buckets[i];
            }
        }
        m_buckets.push_back(Bucket{e, {}, 0});
        m_last = m_buckets.size() - 1;
        return m_buckets.back();
    }

    std::vector<ManagedObject*> live(const Bucket& b) const
    {
        std::vector<ManagedObject*> out;
        out.reserve(size_t(b.count));
        for (ManagedObject* o : b.order) {
            if ((o->m_flags & m_flag) && !(o->m_flags & ObjectFlag::Listed)) {
                o->m_flags |= ObjectFlag::Listed;
                out.push_back(o);
            }
        }
        for (ManagedObject* o : out)
            o->m_flags &= ~ObjectFlag::Listed;
        return out;
    }

    int m_flag;
    std::vector<Bucket> m_buckets;
    qsizetype m_count = 0;
    size_t m_last = 0;
};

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
    AttributeValues attributes;
    std::vector<ManagedObject*> toOnes;
    std::vector<std::optional<QList<ManagedObject*>>> toManys;   // filled on the first change of each
    std::vector<bool> changedAttributes;
    std::vector<bool> changedRelationships;
};

struct ManagedObject::Data
{
    // Read through const access only: a write detaches it from copies handed to a store.
    AttributeValues attributes;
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
