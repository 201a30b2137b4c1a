#pragma once

#include "foundation/NotificationCenter.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectID.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class ManagedObjectContext;
class NotificationCenter;
struct ToManySet;

// One record of a context. The context creates and owns it; pointers stay valid until the context is
// reset or destroyed (a deleted object stays readable but empty of meaning). Entity classes derive
// from it and register a factory under their class name; entities without one get a plain
// ManagedObject.
//
// Inside QVariant (key-value results, predicate arguments, notifications) objects travel as
// ManagedObject* (use ManagedObject::variant() and ManagedObject::fromVariant(); a QVariant made from a
// subclass pointer type is not recognised). A subclass that overrides one form of the will/did-change
// hooks brings the others in with `using ManagedObject::willChangeValueForKey;` (and did...).
class ManagedObject
{
public:
    ManagedObject(const EntityDescription* entity, ManagedObjectContext* context);
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context; }
    [[nodiscard]] const EntityDescription* entity() const { return m_entity; }
    [[nodiscard]] ManagedObjectID objectID() const;
    [[nodiscard]] qint64 primaryKey() const { return m_pk; }

    [[nodiscard]] bool isFault() const { return !m_data; }
    [[nodiscard]] bool isInserted() const;
    [[nodiscard]] bool isUpdated() const;
    [[nodiscard]] bool isDeleted() const;
    [[nodiscard]] bool hasChanges() const;
    // Changed properties since the last save with their new values (to-many: QVariantList).
    [[nodiscard]] QVariantMap changedValues() const;
    // Values as last saved (nil for keys of an inserted object); all keys when `keys` is empty.
    [[nodiscard]] QVariantMap committedValuesForKeys(const QStringList& keys = {}) const;

    // Key-value access. A key reaches a registered accessor of the class (or of a parent class) first,
    // then the model property; unknown keys go to valueForUndefinedKey. To-one relationships answer a
    // ManagedObject*, to-many ones a QVariantList of them.
    [[nodiscard]] QVariant value(const QString& key) const;
    void setValue(const QVariant& value, const QString& key);
    [[nodiscard]] QVariant valueForKeyPath(const QString& keyPath) const;
    void setValueForKeyPath(const QVariant& value, const QString& keyPath);
    // The model property with change notifications, bypassing registered accessors (for their own use).
    [[nodiscard]] QVariant modelValue(const QString& key) const;
    void setModelValue(const QVariant& value, const QString& key);
    // No notifications, no undo, no inverse maintenance for relationships beyond the primitive value.
    [[nodiscard]] QVariant primitiveValueForKey(const QString& key) const;
    void setPrimitiveValue(const QVariant& value, const QString& key);

    // Relationships, typed.
    [[nodiscard]] ManagedObject* toOne(const QString& key) const;
    void setToOne(ManagedObject* object, const QString& key);
    [[nodiscard]] QList<ManagedObject*> toMany(const QString& key) const;
    [[nodiscard]] int toManyCount(const QString& key) const;
    [[nodiscard]] bool toManyContains(const QString& key, ManagedObject* object) const;
    void addObject(ManagedObject* object, const QString& key);
    void removeObject(ManagedObject* object, const QString& key);
    void addObjects(const QList<ManagedObject*>& objects, const QString& key);
    void removeObjects(const QList<ManagedObject*>& objects, const QString& key);
    void setToMany(const QList<ManagedObject*>& objects, const QString& key);

    enum class SetMutation { Union, Minus, Set };

    // Hooks. Overrides call the inherited implementation.
    virtual void awakeFromInsert();
    virtual void awakeFromFetch();
    virtual void prepareForDeletion();
    virtual void didTurnIntoFault();
    virtual void willAccessValueForKey(const QString& key) const;
    virtual void willChangeValueForKey(const QString& key);
    virtual void didChangeValueForKey(const QString& key);
    virtual void willChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects);
    virtual void didChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects);
    // Keys whose changes change a derived key (so its observers hear of them).
    [[nodiscard]] virtual QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const;
    [[nodiscard]] virtual QVariant valueForUndefinedKey(const QString& key) const;
    virtual void setValueForUndefinedKey(const QVariant& value, const QString& key);

    // Calls `callback` after every change of `key` (or of a key it depends on) until the token ends.
    using ValueObserver = std::function<void(ManagedObject* object, const QString& key)>;
    [[nodiscard]] ObserverToken observeValueForKey(const QString& key, ValueObserver callback);

    [[nodiscard]] QVariant variant() const { return QVariant::fromValue(const_cast<ManagedObject*>(this)); }
    static ManagedObject* fromVariant(const QVariant& value);

    // Class registry, filled at start-up.
    using Factory = std::function<ManagedObject*(const EntityDescription*, ManagedObjectContext*)>;
    static void registerClass(const QString& className, Factory factory);
    template <class T>
    static void registerClass(const QString& className)
    {
        registerClass(className, [](const EntityDescription* e, ManagedObjectContext* c) -> ManagedObject* {
            return new T(e, c);
        });
    }
    [[nodiscard]] static bool isClassRegistered(const QString& className);

    // Accessors that key-value access reaches by key, per class name (found along the entity's parents).
    using Getter = std::function<QVariant(const ManagedObject*)>;
    using Setter = std::function<void(ManagedObject*, const QVariant&)>;
    static void registerAccessor(const QString& className, const QString& key, Getter getter, Setter setter = {});
    template <class T, class R>
    static void registerGetter(const QString& className, const QString& key, R (T::*getter)() const)
    {
        registerAccessor(className, key, [getter](const ManagedObject* o) -> QVariant {
            return QVariant::fromValue((static_cast<const T*>(o)->*getter)());
        });
    }

private:
    friend class ManagedObjectContext;
    struct Data;
    struct Observers;
    friend struct ToManySet;
    friend class ObjectList;

    void fireFault() const;
    Data& data() const;
    ToManySet& toManySet(const RelationshipDescription* relationship);
    int slotOf(const RelationshipDescription* relationship) const;
    [[nodiscard]] ManagedObject* toOneValue(const RelationshipDescription* relationship) const;
    void primSetToOne(const RelationshipDescription* relationship, ManagedObject* target);
    void primToManyAdd(const RelationshipDescription* relationship, ManagedObject* target);
    void primToManyRemove(const RelationshipDescription* relationship, ManagedObject* target);
    void primSetAttribute(int slot, QVariant value);
    void setToOneInternal(const RelationshipDescription* relationship, ManagedObject* target);
    void addInternal(const RelationshipDescription* relationship, ManagedObject* target, bool selfHooks);
    void removeInternal(const RelationshipDescription* relationship, ManagedObject* target, bool selfHooks);
    const RelationshipDescription* relationshipForKey(const QString& key, bool toMany) const;
    bool acceptsTarget(const RelationshipDescription* relationship, ManagedObject* target) const;
    bool hasFlag(int f) const { return (m_flags & f) != 0; }
    void setFlag(int f, bool on) { m_flags = on ? (m_flags | f) : (m_flags & ~f); }
    void notifyObservers(const QString& key);
    const struct AccessorEntry* findAccessor(const QString& key) const;

    ManagedObjectContext* m_context;
    const EntityDescription* m_entity;
    qint64 m_pk = 0;
    mutable std::unique_ptr<Data> m_data;
    std::unique_ptr<Observers> m_observers;
    quint32 m_faultSlot = 0xffffffffu;
    quint16 m_flags = 0;
};
Q_DECLARE_METATYPE(ManagedObject*)
