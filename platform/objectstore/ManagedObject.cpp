/*
 * Implements an object whose values are read and written by key, loaded on first use and tracked
 * for saving and undo. Keyed access first tries an accessor registered along the entity's class
 * chain, then the model's attributes and relationships. Ordinary setters validate, register undo,
 * run the will-change hooks, store through the prim functions and then run the did-change hooks,
 * which notify observers. The prim functions do the write itself and report it to the context.
 * Relationship setters also update the inverse side. The class and accessor registries are
 * process-wide and locked; an object's own data takes no lock here.
 */
#include "objectstore/ManagedObject.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectPredicateAccess.h"
#include "objectstore/ManagedObject_p.h"

#include <QReadWriteLock>

#include <atomic>
#include <deque>

namespace {

// Maps a class name to the factory registered for it. Lookups share the lock, registration takes
// it exclusively.
struct ClassRegistry
{
    QReadWriteLock lock;
    QHash<QString, ManagedObject::Factory> factories;
};

// A function-local static is built on the first call, so classes can register from static
// initializers of other source files whatever order those run in.
ClassRegistry& classRegistry()
{
    static ClassRegistry registry;
    return registry;
}

} // namespace

// Sits outside the unnamed namespaces because findAccessor, a member of a class declared in the
// header, returns a pointer to it. Either function may be empty; value() and setValue() test for
// that and fall back to the model.
struct AccessorEntry
{
    ManagedObject::Getter getter;
    ManagedObject::Setter setter;
};

namespace {

// Accessors are owned by entries, while byClass and byEntity only point into it. Entries are never
// removed, so a pointer handed out by findAccessor stays valid after the lock is released, even if
// the same key is registered again.
struct AccessorRegistry
{
    QReadWriteLock lock;
    std::deque<AccessorEntry> entries;   // stable addresses
    QHash<QString, QHash<QString, const AccessorEntry*>> byClass;
    // Per entity serial: every key reachable along its class chain, the nearest class winning. Built on
    // first use, dropped when an accessor is registered.
    struct Flat
    {
        // Gives the position in entries for a key, so index and entries must grow together.
        PropertyNameIndex index;
        std::vector<const AccessorEntry*> entries;
    };
    // Keyed by serial rather than by entity address, since a later model could reuse the address
    // of a destroyed entity and would then find the wrong accessors.
    QHash<quint64, Flat> byEntity;
    // Lets findAccessor return without taking the lock as long as nobody has registered an
    // accessor.
    std::atomic<bool> empty{true};
};

AccessorRegistry& accessorRegistry()
{
    static AccessorRegistry registry;
    return registry;
}

} // namespace

// Leaves m_data unset, so the object starts as a fault and its values arrive on first access. The
// context may be null; the code below tests it before each use.
ManagedObject::ManagedObject(const EntityDescription* entity, ManagedObjectContext* context)
    : m_context(context), m_entity(entity)
{
}

ManagedObject::~ManagedObject() = default;

// Registering the same class name again replaces the earlier factory.
void ManagedObject::registerClass(const QString& className, Factory factory)
{
    auto& r = classRegistry();
    QWriteLocker lock(&r.lock);
    r.factories.insert(className, std::move(factory));
}

bool ManagedObject::isClassRegistered(const QString& className)
{
    auto& r = classRegistry();
    QReadLocker lock(&r.lock);
    return r.factories.contains(className);
}

// Returns a copy, so the caller runs the factory without holding the lock. An unknown class name
// gives a default-constructed Factory.
ManagedObject::Factory factoryForClass(const QString& className)
{
    auto& r = classRegistry();
    QReadLocker lock(&r.lock);
    return r.factories.value(className);
}

// Stores the pair under the class name and drops the flattened tables of all entities, because any
// of them may have this class in its chain. A second registration of the same class and key
// redirects the lookup to the new entry, while the old one stays in the deque for those still
// holding its address.
void ManagedObject::registerAccessor(const QString& className, const QString& key, Getter getter, Setter setter)
{
    auto& r = accessorRegistry();
    QWriteLocker lock(&r.lock);
    r.entries.push_back(AccessorEntry{std::move(getter), std::move(setter)});
    r.byClass[className].insert(key, &r.entries.back());
    r.byEntity.clear();
    // Released only after the tables are filled, and paired with the acquire load in findAccessor.
    r.empty.store(false, std::memory_order_release);
}

// Finds the accessor for a key in the entity's flattened table, building that table on first use.
// Returns null when no class in the chain registered the key, which sends the caller on to the
// model.
const AccessorEntry* ManagedObject::findAccessor(const QString& key) const
{
    auto& r = accessorRegistry();
    if (r.empty.load(std::memory_order_acquire))
        return nullptr;
    const quint64 serial = m_entity->serial();
    {
        QReadLocker lock(&r.lock);
        const auto it = r.byEntity.constFind(serial);
        if (it != r.byEntity.constEnd()) {
            const int slot = it->index.value(key);
            return slot >= 0 ? it->entries[size_t(slot)] : nullptr;
        }
    }
    // The shared lock cannot be upgraded, so it is released first. Another thread may build the
    // same table in between, hence the second lookup under the exclusive lock.
    QWriteLocker lock(&r.lock);
    auto it = r.byEntity.find(serial);
    if (it == r.byEntity.end()) {
        AccessorRegistry::Flat flat;
        // Walks from this entity up to the root, and a key already present is skipped, so the
        // nearest class wins. If both a sub-entity's class and its parent's class register
        // "title", the sub-entity's entry is added first and the parent's is passed over.
        for (const EntityDescription* e = m_entity; e; e = e->superentity()) {
            const auto own = r.byClass.constFind(e->managedObjectClassName());
            if (own == r.byClass.constEnd())
                continue;
            for (auto a = own->cbegin(); a != own->cend(); ++a) {
                if (flat.index.contains(a.key()))
                    continue;
                // The slot is the size before the push, that is, the position the next line fills.
                flat.index.insert(a.key(), int(flat.entries.size()));
                flat.entries.push_back(a.value());
            }
        }
        it = r.byEntity.insert(serial, std::move(flat));
    }
    const int slot = it->index.value(key);
    return slot >= 0 ? it->entries[size_t(slot)] : nullptr;
}

// Accepts only a variant holding exactly a ManagedObject pointer. Anything else, an invalid
// variant included, gives null, so callers that must tell "clear" from "wrong type" also check
// isValid().
ManagedObject* ManagedObject::fromVariant(const QVariant& value)
{
    if (value.typeId() == qMetaTypeId<ManagedObject*>())
        return value.value<ManagedObject*>();
    return nullptr;
}

// Without a context or a store the identifier part is empty; the entity and key are filled in
// regardless.
ManagedObjectID ManagedObject::objectID() const
{
    const PersistentStore* store = m_context ? m_context->store() : nullptr;
    return ManagedObjectID(store ? store->identifier() : QString(), m_entity, m_pk);
}

// Deletion hides the Inserted and Updated flags without clearing them, so at most isDeleted() is
// true for a deleted object.
bool ManagedObject::isInserted() const
{
    return hasFlag(ObjectFlag::Inserted) && !hasFlag(ObjectFlag::Deleted);
}

bool ManagedObject::isUpdated() const
{
    return hasFlag(ObjectFlag::Updated) && !hasFlag(ObjectFlag::Deleted);
}

bool ManagedObject::isDeleted() const
{
    return hasFlag(ObjectFlag::Deleted);
}

// Deleting an object that has no record leaves nothing to save, so an object inserted and deleted
// without one reports no changes.
bool ManagedObject::hasChanges() const
{
    return isInserted() || isUpdated() || (isDeleted() && hasFlag(ObjectFlag::HasRecord));
}

// Makes sure m_data exists: the context gets the first try, and if it leaves the object without
// data an empty set of values is built. Const because reading triggers it; the values are a cache
// as far as the caller is concerned.
void ManagedObject::fireFault() const
{
    if (!m_data && m_context)
        m_context->loadFault(const_cast<ManagedObject*>(this));
    if (!m_data) {
        // No context or no record: an empty object rather than a crash.
        auto d = std::make_unique<Data>();
        // The three containers are sized from the entity, since the rest of the code indexes them
        // by slot without checking bounds.
        d->attributes.resize(m_entity->attributes().size());
        d->toOnes.resize(size_t(m_entity->toOneCount()));
        d->toManys.resize(size_t(m_entity->toManyCount()));
        // A null set means "not loaded yet" to toManySet, so real empty sets are put in to keep it
        // from asking the context for related objects.
        for (auto& t : d->toManys)
            t = std::make_unique<ToManySet>();
        m_data = std::move(d);
    }
}

// The way in for code that needs values: it fires the fault when needed, so the reference returned
// always has data behind it.
ManagedObject::Data& ManagedObject::data() const
{
    if (!m_data)
        fireFault();
    return *m_data;
}

// ---- change tracking primitives ----

int ManagedObject::slotOf(const RelationshipDescription* relationship) const
{
    // Callers hand in relationships of this entity or of an entity above it.
    Q_ASSERT(m_entity->isKindOfEntity(relationship->entity()));
    // Slots of inherited relationships are the same in an entity and its sub-entities, so the
    // relationship's own slot can be used directly for this object's entity.
    return relationship->slotIndex();
}

// Writes an attribute without coercion, comparison, undo or hooks; callers do those. The context
// hears of the change before the old value is overwritten and again afterwards, but not at all for
// a transient attribute. The reference d is kept across objectWillChange, which therefore must not
// replace m_data.
void ManagedObject::primSetAttribute(int slot, QVariant value)
{
    Data& d = data();
    const AttributeDescription* a = m_entity->attributes()[size_t(slot)];
    if (!a->isTransient() && m_context)
        m_context->objectWillChange(this);
    // Checked after objectWillChange, so a committed copy made during that call is marked too.
    if (d.committed)
        d.committed->changedAttributes[size_t(slot)] = true;
    // Records that the object changed again after it was flagged WrittenAhead, so the two states
    // can be told apart.
    if (m_flags & ObjectFlag::WrittenAhead)
        m_flags |= ObjectFlag::ChangedAfterWritingAhead;
    d.attributes[size_t(slot)] = std::move(value);
    if (!a->isTransient() && m_context)
        m_context->objectDidChange(this, a->name());
}

ManagedObject* ManagedObject::toOneValue(const RelationshipDescription* relationship) const
{
    const int slot = slotOf(relationship);
    // toOnes holds only the to-one relationships, so the slot has to be translated. With slots
    // to-one, to-many, to-one, slot 2 is entry 1 here.
    return data().toOnes[size_t(m_entity->toOneIndex(slot))];
}

// Sets this side only. The inverse, undo and the hooks are left to setToOneInternal, and a null
// target clears the reference.
void ManagedObject::primSetToOne(const RelationshipDescription* relationship, ManagedObject* target)
{
    const int slot = slotOf(relationship);
    Data& d = data();
    if (m_context)
        m_context->objectWillChange(this);
    if (d.committed)
        d.committed->changedRelationships[size_t(slot)] = true;
    if (m_flags & ObjectFlag::WrittenAhead)
        m_flags |= ObjectFlag::ChangedAfterWritingAhead;
    d.toOnes[size_t(m_entity->toOneIndex(slot))] = target;
    if (m_context)
        m_context->objectDidChange(this, relationship->name());
}

// Returns the set for a to-many, loading it on first use. The context is asked only if the object
// has a record or is marked ReleasedAhead; otherwise, or if the load leaves the slot null, the set
// starts empty. The slot reference is read again after loadToMany, so that call may fill toManys
// but must not resize it.
ToManySet& ManagedObject::toManySet(const RelationshipDescription* relationship)
{
    const int slot = slotOf(relationship);
    Data& d = data();
    auto& set = d.toManys[size_t(m_entity->toManyIndex(slot))];
    if (!set) {
        if (m_context && (m_flags & (ObjectFlag::HasRecord | ObjectFlag::ReleasedAhead)))
            m_context->loadToMany(this, slot);
        if (!set)
            set = std::make_unique<ToManySet>();
    }
    return *set;
}

// Adds on this side only, and a target already present changes nothing and reports nothing.
void ManagedObject::primToManyAdd(const RelationshipDescription* relationship, ManagedObject* target)
{
    const int slot = slotOf(relationship);
    ToManySet& set = toManySet(relationship);
    if (set.contains(target))
        return;
    if (m_context)
        m_context->objectWillChange(this);
    Data& d = data();
    if (d.committed) {
        // The list as it was before the first change is kept once and later changes leave it
        // alone. Starting from [a, b], adding c saves [a, b]; removing a afterwards finds it saved
        // and does not touch it. An unset entry thus means the to-many has not changed.
        auto& saved = d.committed->toManys[size_t(m_entity->toManyIndex(slot))];
        if (!saved)
            saved = set.list;
        d.committed->changedRelationships[size_t(slot)] = true;
    }
    set.add(target);
    if (m_context)
        m_context->objectDidChange(this, relationship->name());
}

// Counterpart of primToManyAdd: it removes on this side only, ignores a target that is not in the
// set, and saves the committed list before the first change.
void ManagedObject::primToManyRemove(const RelationshipDescription* relationship, ManagedObject* target)
{
    const int slot = slotOf(relationship);
    ToManySet& set = toManySet(relationship);
    if (!set.contains(target))
        return;
    if (m_context)
        m_context->objectWillChange(this);
    Data& d = data();
    if (d.committed) {
        auto& saved = d.committed->toManys[size_t(m_entity->toManyIndex(slot))];
        if (!saved)
            saved = set.list;
        d.committed->changedRelationships[size_t(slot)] = true;
    }
    set.remove(target);
    if (m_context)
        m_context->objectDidChange(this, relationship->name());
}

// ---- relationships with inverse maintenance and undo ----

const RelationshipDescription* ManagedObject::relationshipForKey(const QString& key, bool toMany) const
{
    const RelationshipDescription* r = m_entity->relationshipNamed(key);
    if (!r || r->isToMany() != toMany) {
        qWarning("%s has no %s relationship '%s'", qPrintable(m_entity->name()), toMany ? "to-many" : "to-one",
                 qPrintable(key));
        return nullptr;
    }
    return r;
}

// A null target passes, since it clears a to-one. Other targets must share this object's context
// and belong to the destination entity or one below it.
bool ManagedObject::acceptsTarget(const RelationshipDescription* relationship, ManagedObject* target) const
{
    if (!target)
        return true;
    if (target->m_context != m_context || !target->entity()->isKindOfEntity(relationship->destinationEntity())) {
        qWarning("%s.%s cannot hold a %s of another context or entity", qPrintable(m_entity->name()),
                 qPrintable(relationship->name()), qPrintable(target->entity()->name()));
        return false;
    }
    return true;
}

// Changes a to-one and keeps the inverse in step. In a one-to-one where a holds x and b holds y,
// setting a to y gives old = x and previousOwner = b: x's inverse and b's reference are cleared,
// y's inverse becomes a, and a then holds y. The inverse is used unchecked, so the relationship
// must have one.
void ManagedObject::setToOneInternal(const RelationshipDescription* r, ManagedObject* target)
{
    ManagedObject* old = toOneValue(r);
    if (old == target)
        return;
    const QString& key = r->name();
    const RelationshipDescription* inv = r->inverseRelationship();
    const QString& invKey = inv->name();
    ManagedObject* previousOwner = nullptr;
    // Only a one-to-one can take the target away from another owner; with a to-many inverse
    // several owners may share it.
    if (!inv->isToMany() && target) {
        previousOwner = target->toOneValue(inv);
        if (previousOwner == this)
            previousOwner = nullptr;
    }
    if (m_context && m_context->undoEnabled()) {
        // Undo uses the public setter with the old values, so the inverse sides and hooks follow
        // when it runs. The previous owner needs its own entry because restoring this object alone
        // would not give it the target back.
        if (previousOwner)
            m_context->registerUndo([p = previousOwner, target, key] { p->setToOne(target, key); });
        m_context->registerUndo([self = this, old, key] { self->setToOne(old, key); });
    }
    const QList<ManagedObject*> me{this};
    willChangeValueForKey(key);
    if (inv->isToMany()) {
        if (old) {
            old->willChangeValueForKey(invKey, SetMutation::Minus, me);
            old->primToManyRemove(inv, this);
        }
        if (target) {
            target->willChangeValueForKey(invKey, SetMutation::Union, me);
            // The context can take over the addition to the target's set by returning true. The
            // hooks on the target run either way.
            if (!m_context || !m_context->deferInverseAddition(target, inv, this))
                target->primToManyAdd(inv, this);
        }
    } else {
        if (old) {
            old->willChangeValueForKey(invKey);
            old->primSetToOne(inv, nullptr);
        }
        if (previousOwner) {
            previousOwner->willChangeValueForKey(key);
            previousOwner->primSetToOne(r, nullptr);
        }
        if (target) {
            target->willChangeValueForKey(invKey);
            target->primSetToOne(inv, this);
        }
    }
    primSetToOne(r, target);
    // The did-change hooks wait until all sides are written, because they notify observers, who
    // would otherwise see a relationship that disagrees with its inverse. They run in the reverse
    // order of the will-change hooks.
    if (inv->isToMany()) {
        if (target)
            target->didChangeValueForKey(invKey, SetMutation::Union, me);
        if (old)
            old->didChangeValueForKey(invKey, SetMutation::Minus, me);
    } else {
        if (target)
            target->didChangeValueForKey(invKey);
        if (previousOwner)
            previousOwner->didChangeValueForKey(key);
        if (old)
            old->didChangeValueForKey(invKey);
    }
    didChangeValueForKey(key);
}

// Adds to a to-many and updates the inverse. The target must not be null. With selfHooks false
// this object's own hooks are skipped, which lets setToMany announce the whole replacement once;
// the other objects' hooks still run.
void ManagedObject::addInternal(const RelationshipDescription* r, ManagedObject* target, bool selfHooks)
{
    if (toManySet(r).contains(target))
        return;
    const QString& key = r->name();
    const RelationshipDescription* inv = r->inverseRelationship();
    const QString& invKey = inv->name();
    const QList<ManagedObject*> them{target};
    const QList<ManagedObject*> me{this};
    if (!inv->isToMany()) {
        // A target with a to-one inverse has a single owner, so adding it here takes it from the
        // previous one. If x belongs to a and is added to b, a's set loses x, x points to b and
        // b's set gains x.
        ManagedObject* previous = target->toOneValue(inv);
        // One undo entry on the target's to-one is enough: setting it back to the previous owner,
        // or to null, corrects both sets through setToOneInternal.
        if (m_context && m_context->undoEnabled())
            m_context->registerUndo([target, previous, invKey] { target->setToOne(previous, invKey); });
        if (selfHooks)
            willChangeValueForKey(key, SetMutation::Union, them);
        if (previous && previous != this) {
            previous->willChangeValueForKey(key, SetMutation::Minus, them);
            previous->primToManyRemove(r, target);
        }
        target->willChangeValueForKey(invKey);
        target->primSetToOne(inv, this);
        primToManyAdd(r, target);
        target->didChangeValueForKey(invKey);
        if (previous && previous != this)
            previous->didChangeValueForKey(key, SetMutation::Minus, them);
        if (selfHooks)
            didChangeValueForKey(key, SetMutation::Union, them);
    } else {
        if (m_context && m_context->undoEnabled())
            m_context->registerUndo([self = this, target, key] { self->removeObject(target, key); });
        if (selfHooks)
            willChangeValueForKey(key, SetMutation::Union, them);
        target->willChangeValueForKey(invKey, SetMutation::Union, me);
        target->primToManyAdd(inv, this);
        primToManyAdd(r, target);
        // Reported once per pair for many-to-many relationships, with true for an added pair and
        // false in removeInternal for a removed one. The prim calls on each side do not report the
        // pair.
        if (m_context)
            m_context->noteJoinChange(r, this, target, true);
        target->didChangeValueForKey(invKey, SetMutation::Union, me);
        if (selfHooks)
            didChangeValueForKey(key, SetMutation::Union, them);
    }
}

// Removes from a to-many and clears or updates the inverse. A target that is not in the set
// returns early, before any undo entry or hook, which is why removeObject can do without
// acceptsTarget.
void ManagedObject::removeInternal(const RelationshipDescription* r, ManagedObject* target, bool selfHooks)
{
    if (!toManySet(r).contains(target))
        return;
    const QString& key = r->name();
    const RelationshipDescription* inv = r->inverseRelationship();
    const QString& invKey = inv->name();
    const QList<ManagedObject*> them{target};
    const QList<ManagedObject*> me{this};
    if (!inv->isToMany()) {
        // Pointing the target back at this object restores both sides, as in addInternal.
        if (m_context && m_context->undoEnabled())
            m_context->registerUndo([target, self = this, invKey] { target->setToOne(self, invKey); });
        if (selfHooks)
            willChangeValueForKey(key, SetMutation::Minus, them);
        target->willChangeValueForKey(invKey);
        target->primSetToOne(inv, nullptr);
        primToManyRemove(r, target);
        target->didChangeValueForKey(invKey);
        if (selfHooks)
            didChangeValueForKey(key, SetMutation::Minus, them);
    } else {
        if (m_context && m_context->undoEnabled())
            m_context->registerUndo([self = this, target, key] { self->addObject(target, key); });
        if (selfHooks)
            willChangeValueForKey(key, SetMutation::Minus, them);
        target->willChangeValueForKey(invKey, SetMutation::Minus, me);
        target->primToManyRemove(inv, this);
        primToManyRemove(r, target);
        if (m_context)
            m_context->noteJoinChange(r, this, target, false);
        target->didChangeValueForKey(invKey, SetMutation::Minus, me);
        if (selfHooks)
            didChangeValueForKey(key, SetMutation::Minus, them);
    }
}

ManagedObject* ManagedObject::toOne(const QString& key) const
{
    const RelationshipDescription* r = relationshipForKey(key, false);
    if (!r)
        return nullptr;
    willAccessValueForKey(key);
    return toOneValue(r);
}

void ManagedObject::setToOne(ManagedObject* object, const QString& key)
{
    const RelationshipDescription* r = relationshipForKey(key, false);
    if (r && acceptsTarget(r, object))
        setToOneInternal(r, object);
}

// Returns a copy of the list, so a caller can add or remove objects while going through it. The
// cast is needed because reading may load the set.
QList<ManagedObject*> ManagedObject::toMany(const QString& key) const
{
    const RelationshipDescription* r = relationshipForKey(key, true);
    if (!r)
        return {};
    willAccessValueForKey(key);
    return const_cast<ManagedObject*>(this)->toManySet(r).list;
}

// Loads the set if needed, but unlike toMany does not run willAccessValueForKey. An unknown key
// counts as 0.
int ManagedObject::toManyCount(const QString& key) const
{
    const RelationshipDescription* r = relationshipForKey(key, true);
    return r ? int(const_cast<ManagedObject*>(this)->toManySet(r).list.size()) : 0;
}

bool ManagedObject::toManyContains(const QString& key, ManagedObject* object) const
{
    const RelationshipDescription* r = relationshipForKey(key, true);
    return r && const_cast<ManagedObject*>(this)->toManySet(r).contains(object);
}

void ManagedObject::addObject(ManagedObject* object, const QString& key)
{
    const RelationshipDescription* r = relationshipForKey(key, true);
    if (r && object && acceptsTarget(r, object))
        addInternal(r, object, true);
}

void ManagedObject::removeObject(ManagedObject* object, const QString& key)
{
    const RelationshipDescription* r = relationshipForKey(key, true);
    if (r && object)
        removeInternal(r, object, true);
}

void ManagedObject::addObjects(const QList<ManagedObject*>& objects, const QString& key)
{
    for (ManagedObject* o : objects)
        addObject(o, key);
}

void ManagedObject::removeObjects(const QList<ManagedObject*>& objects, const QString& key)
{
    for (ManagedObject* o : objects)
        removeObject(o, key);
}

// Replaces the contents by applying only the differences. With [a, b] present and [b, c, c] given,
// a is removed, c is added once and b is left alone. If nothing differs, no hook runs.
void ManagedObject::setToMany(const QList<ManagedObject*>& objects, const QString& key)
{
    const RelationshipDescription* r = relationshipForKey(key, true);
    if (!r)
        return;
    // All objects are checked before the first change, so one null or unsuitable object leaves the
    // whole relationship as it was.
    for (ManagedObject* o : objects)
        if (!o || !acceptsTarget(r, o))
            return;
    const QList<ManagedObject*> current = toManySet(r).list;
    const QSet<ManagedObject*> wanted(objects.begin(), objects.end());
    QList<ManagedObject*> removed;
    for (ManagedObject* o : current)
        if (!wanted.contains(o))
            removed.append(o);
    QList<ManagedObject*> added;
    QSet<ManagedObject*> seen;
    const ToManySet& set = toManySet(r);
    for (ManagedObject* o : objects)
        if (!set.contains(o) && !seen.contains(o)) {
            added.append(o);
            seen.insert(o);
        }
    if (removed.isEmpty() && added.isEmpty())
        return;
    // This object announces one Set change with the list as passed, duplicates included. Each
    // removal and addition still registers its own undo entry.
    willChangeValueForKey(key, SetMutation::Set, objects);
    for (ManagedObject* o : removed)
        removeInternal(r, o, false);
    for (ManagedObject* o : added)
        addInternal(r, o, false);
    didChangeValueForKey(key, SetMutation::Set, objects);
}

// ---- key-value access ----

QVariant ManagedObject::value(const QString& key) const
{
    if (const AccessorEntry* a = findAccessor(key); a && a->getter)
        return a->getter(this);
    return modelValue(key);
}

void ManagedObject::setValue(const QVariant& value, const QString& key)
{
    if (const AccessorEntry* a = findAccessor(key); a && a->setter) {
        a->setter(this, value);
        return;
    }
    setModelValue(value, key);
}

// Looks among attributes first, then relationships, and hands an unknown key to
// valueForUndefinedKey. An empty to-one gives an invalid variant, a to-many a list of object
// variants.
QVariant ManagedObject::modelValue(const QString& key) const
{
    const int a = m_entity->attributeIndex(key);
    if (a >= 0) {
        willAccessValueForKey(key);
        return data().attributes.at(qsizetype(a));
    }
    const int r = m_entity->relationshipIndex(key);
    if (r >= 0) {
        willAccessValueForKey(key);
        const RelationshipDescription* rel = m_entity->relationships()[size_t(r)];
        if (!rel->isToMany()) {
            ManagedObject* o = data().toOnes[size_t(m_entity->toOneIndex(r))];
            return o ? o->variant() : QVariant();
        }
        QVariantList list;
        const auto& objects = const_cast<ManagedObject*>(this)->toManySet(rel).list;
        list.reserve(objects.size());
        for (ManagedObject* o : objects)
            list.append(o->variant());
        return list;
    }
    return valueForUndefinedKey(key);
}

namespace {
// Turns a variant into objects. An invalid variant is a valid empty list, so setting a to-many to
// null empties it. One element that is not a managed object rejects the whole list with ok =
// false.
QList<ManagedObject*> objectsFromVariant(const QVariant& value, bool* ok)
{
    QList<ManagedObject*> result;
    *ok = true;
    if (!value.isValid())
        return result;
    if (value.typeId() == qMetaTypeId<QList<ManagedObject*>>())
        return value.value<QList<ManagedObject*>>();
    if (!value.canConvert<QVariantList>()) {
        *ok = false;
        return result;
    }
    for (const QVariant& v : value.toList()) {
        ManagedObject* o = ManagedObject::fromVariant(v);
        if (!o) {
            *ok = false;
            return {};
        }
        result.append(o);
    }
    return result;
}
} // namespace

void ManagedObject::setModelValue(const QVariant& value, const QString& key)
{
    const int a = m_entity->attributeIndex(key);
    if (a >= 0) {
        const AttributeDescription* attribute = m_entity->attributes()[size_t(a)];
        QVariant coerced;
        // Coerced before the comparison below, so a value that only differs in type from the
        // current one counts as no change and leaves no undo entry.
        if (!attribute->coerce(value, &coerced)) {
            qWarning("%s.%s: a %s does not fit a %s attribute", qPrintable(m_entity->name()), qPrintable(key),
                     value.metaType().name(), qPrintable(AttributeDescription::typeName(attribute->attributeType())));
            return;
        }
        const QVariant& current = data().attributes.at(qsizetype(a));
        if (sameValue(current, coerced))
            return;
        // The capture copies the current value, which primSetAttribute is about to overwrite. Undo
        // goes back through setModelValue and so does not call a registered setter. Transient
        // attributes are not undone.
        if (m_context && !attribute->isTransient() && m_context->undoEnabled())
            m_context->registerUndo([self = this, old = current, key] { self->setModelValue(old, key); });
        willChangeValueForKey(key);
        primSetAttribute(a, std::move(coerced));
        didChangeValueForKey(key);
        return;
    }
    const RelationshipDescription* r = m_entity->relationshipNamed(key);
    if (r) {
        if (!r->isToMany()) {
            ManagedObject* target = fromVariant(value);
            // An invalid variant clears the to-one; a valid one that holds no object is refused
            // rather than taken as a clear.
            if (value.isValid() && !target) {
                qWarning("%s.%s needs a managed object", qPrintable(m_entity->name()), qPrintable(key));
                return;
            }
            setToOne(target, key);
        } else {
            bool ok = false;
            const QList<ManagedObject*> objects = objectsFromVariant(value, &ok);
            if (!ok) {
                qWarning("%s.%s needs a list of managed objects", qPrintable(m_entity->name()), qPrintable(key));
                return;
            }
            setToMany(objects, key);
        }
        return;
    }
    setValueForUndefinedKey(value, key);
}

QVariant ManagedObject::valueForKeyPath(const QString& keyPath) const
{
    if (!keyPath.contains(u'.'))
        return value(keyPath);
    ManagedObjectPredicateAccess access;
    return access.valueForKeyPath(variant(), keyPath.split(u'.'));
}

// Splits at the last dot: for "department.company.name" the object at "department.company" is read
// and "name" is set on it. If the first part does not lead to a managed object, nothing is set.
void ManagedObject::setValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    const qsizetype dot = keyPath.lastIndexOf(u'.');
    if (dot < 0) {
        setValue(value, keyPath);
        return;
    }
    ManagedObject* target = fromVariant(valueForKeyPath(keyPath.left(dot)));
    if (target)
        target->setValue(value, keyPath.mid(dot + 1));
}

// Reads the stored value without accessors or the access hook, and returns an invalid variant for
// an unknown key. A fault is still loaded.
QVariant ManagedObject::primitiveValueForKey(const QString& key) const
{
    const int a = m_entity->attributeIndex(key);
    if (a >= 0)
        return data().attributes.at(qsizetype(a));
    const int r = m_entity->relationshipIndex(key);
    if (r >= 0) {
        const RelationshipDescription* rel = m_entity->relationships()[size_t(r)];
        if (!rel->isToMany()) {
            ManagedObject* o = data().toOnes[size_t(m_entity->toOneIndex(r))];
            return o ? o->variant() : QVariant();
        }
        QVariantList list;
        for (ManagedObject* o : const_cast<ManagedObject*>(this)->toManySet(rel).list)
            list.append(o->variant());
        return list;
    }
    return {};
}

// Stores without undo, change hooks or inverse maintenance, so observers are not told and the
// caller must update the other side of a relationship itself. The prim functions still report the
// change to the context.
void ManagedObject::setPrimitiveValue(const QVariant& value, const QString& key)
{
    const int a = m_entity->attributeIndex(key);
    if (a >= 0) {
        QVariant coerced;
        if (!m_entity->attributes()[size_t(a)]->coerce(value, &coerced)) {
            qWarning("%s.%s: value of the wrong type", qPrintable(m_entity->name()), qPrintable(key));
            return;
        }
        if (!sameValue(data().attributes.at(qsizetype(a)), coerced))
            primSetAttribute(a, coerced);
        return;
    }
    const RelationshipDescription* r = m_entity->relationshipNamed(key);
    if (r && !r->isToMany()) {
        ManagedObject* target = fromVariant(value);
        if (acceptsTarget(r, target))
            primSetToOne(r, target);
    } else if (r) {
        bool ok = false;
        const QList<ManagedObject*> objects = objectsFromVariant(value, &ok);
        if (!ok)
            return;
        ToManySet& set = toManySet(r);
        // Goes through a copy because primToManyRemove changes the list being read.
        for (ManagedObject* o : QList<ManagedObject*>(set.list))
            if (!objects.contains(o))
                primToManyRemove(r, o);
        for (ManagedObject* o : objects)
            if (acceptsTarget(r, o))
                primToManyAdd(r, o);
    }
}

// Lists what a save would have to consider, transient attributes left out. An object whose values
// were never loaded, or one that is deleted, gives an empty map.
QVariantMap ManagedObject::changedValues() const
{
    QVariantMap result;
    if (!m_data || !(isInserted() || isUpdated()))
        return result;
    const Data& d = *m_data;
    const auto& attributes = m_entity->attributes();
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i]->isTransient())
            continue;
        // A new object lists each attribute that has a value. An updated one needs the changed
        // mark and a real difference, so an attribute set from 1 to 2 and back to 1 is not listed.
        const bool changed = isInserted() ? d.attributes[i].isValid() : (d.committed && d.committed->changedAttributes[i]
                                                                          && !sameValue(d.committed->attributes[i], d.attributes[i]));
        if (changed)
            result.insert(attributes[i]->name(), d.attributes[i]);
    }
    const auto& relationships = m_entity->relationships();
    for (size_t i = 0; i < relationships.size(); ++i) {
        // For an updated object the mark alone decides, so a relationship changed and then
        // restored is still listed.
        const bool changed = isInserted() || (d.committed && d.committed->changedRelationships[i]);
        if (changed) {
            const QVariant v = primitiveValueForKey(relationships[i]->name());
            // A new object skips relationships that hold nothing, whether a null to-one or an
            // empty to-many.
            if (isInserted() && (!v.isValid() || (v.typeId() == QMetaType::QVariantList && v.toList().isEmpty())))
                continue;
            result.insert(relationships[i]->name(), v);
        }
    }
    return result;
}

// Returns the values from before the unsaved changes. An empty key list asks for all properties,
// unknown keys are left out, and a new object without a record has no committed values. Without a
// committed copy the current values are the committed ones.
QVariantMap ManagedObject::committedValuesForKeys(const QStringList& keys) const
{
    QVariantMap result;
    const QStringList wanted = keys.isEmpty() ? m_entity->propertyNames() : keys;
    if (isInserted() && !hasFlag(ObjectFlag::HasRecord))
        return result;
    const Data& d = data();
    for (const QString& key : wanted) {
        const int a = m_entity->attributeIndex(key);
        if (a >= 0) {
            result.insert(key, d.committed ? d.committed->attributes[size_t(a)] : d.attributes[size_t(a)]);
            continue;
        }
        const int r = m_entity->relationshipIndex(key);
        if (r < 0)
            continue;
        const RelationshipDescription* rel = m_entity->relationships()[size_t(r)];
        if (!rel->isToMany()) {
            ManagedObject* o = d.committed ? d.committed->toOnes[size_t(m_entity->toOneIndex(r))]
                                           : d.toOnes[size_t(m_entity->toOneIndex(r))];
            result.insert(key, o ? o->variant() : QVariant());
        } else {
            QList<ManagedObject*> list;
            // The committed copy holds a to-many only once it has changed, so an unset entry means
            // the current list still applies.
            if (d.committed && d.committed->toManys[size_t(m_entity->toManyIndex(r))])
                list = *d.committed->toManys[size_t(m_entity->toManyIndex(r))];
            else
                list = const_cast<ManagedObject*>(this)->toManySet(rel).list;
            QVariantList vl;
            for (ManagedObject* o : list)
                vl.append(o->variant());
            result.insert(key, vl);
        }
    }
    return result;
}

// ---- hooks ----

void ManagedObject::awakeFromInsert() {}
void ManagedObject::awakeFromFetch() {}
void ManagedObject::prepareForDeletion() {}
void ManagedObject::didTurnIntoFault() {}
void ManagedObject::willAccessValueForKey(const QString&) const {}
void ManagedObject::willChangeValueForKey(const QString&) {}

// Observers are notified from here, so an override that does not call this version silences them
// for the key.
void ManagedObject::didChangeValueForKey(const QString& key)
{
    notifyObservers(key);
}

void ManagedObject::willChangeValueForKey(const QString&, SetMutation, const QList<ManagedObject*>&) {}

// Notifies by key only; the kind of change and the objects involved are not passed on to
// observers.
void ManagedObject::didChangeValueForKey(const QString& key, SetMutation, const QList<ManagedObject*>&)
{
    notifyObservers(key);
}

// An override names the key paths a computed key depends on. observeValueForKey reads the answer
// when an observer is added, so later changes to it do not affect keys already observed.
QStringList ManagedObject::keyPathsForValuesAffectingValueForKey(const QString&) const
{
    return {};
}

QVariant ManagedObject::valueForUndefinedKey(const QString& key) const
{
    qWarning("%s has no key '%s'", qPrintable(m_entity->name()), qPrintable(key));
    return {};
}

void ManagedObject::setValueForUndefinedKey(const QVariant&, const QString& key)
{
    qWarning("%s cannot set undefined key '%s'", qPrintable(m_entity->name()), qPrintable(key));
}

ObserverToken ManagedObject::observeValueForKey(const QString& key, ValueObserver callback)
{
    if (!m_observers)
        m_observers = std::make_unique<Observers>();
    // Only the first part of a path is watched. A key depending on "department.name" is stored
    // under "department", so it is notified when this object's department is replaced, but not
    // when that department's name changes.
    for (const QString& dependency : keyPathsForValuesAffectingValueForKey(key))
        m_observers->dependents[dependency.section(u'.', 0, 0)].insert(key);
    return m_observers->center.addObserver(key, this, [this, cb = std::move(callback)](const Notification& n) {
        cb(this, n.name);
    });
}

// Posts the key itself, then the observed keys that depend on it. Only one level is followed: a
// derived key's own dependents are not looked up, so they have to name the underlying key
// themselves.
void ManagedObject::notifyObservers(const QString& key)
{
    if (!m_observers)
        return;
    m_observers->center.postNotification(key, this);
    const auto it = m_observers->dependents.constFind(key);
    if (it != m_observers->dependents.constEnd())
        for (const QString& derived : *it)
            m_observers->center.postNotification(derived, this);
}
