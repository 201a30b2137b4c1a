#pragma once

#include "objectstore/AttributeDescription.h"
#include "objectstore/RelationshipDescription.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

class ManagedObjectModel;

// Name -> slot, looked up on every key-value access, so it avoids a seeded string hash: a hash of the
// length and a few sampled characters into a small open-addressed table that is filled once and then
// only read. Names that sample alike only cost a further comparison.
class PropertyNameIndex
{
public:
    void insert(const QString& name, int slot);
    [[nodiscard]] bool contains(const QString& name) const { return value(name) >= 0; }
    [[nodiscard]] int value(QStringView name, int missing = -1) const
    {
        if (m_slots.empty())
            return missing;
        const size_t mask = m_slots.size() - 1;
        const qsizetype size = name.size();
        const char16_t* text = name.utf16();
        for (size_t i = hash(name) & mask;; i = (i + 1) & mask) {
            const Entry& e = m_slots[i];
            if (e.slot < 0)
                return missing;
            if (e.name.size() == size && std::equal(text, text + size, e.name.utf16()))
                return e.slot;
        }
    }

private:
    struct Entry
    {
        QString name;
        int slot = -1;
    };
    static size_t hash(QStringView s)
    {
        const size_t n = size_t(s.size());
        if (n == 0)
            return 0;
        const char16_t* c = s.utf16();
        size_t h = n;
        h = h * 31 + c[0];
        h = h * 31 + c[n - 1];
        h = h * 31 + c[n / 2];
        h = h * 31 + c[n / 3];
        h = h * 31 + c[(2 * n) / 3];
        h ^= h >> 7;
        return h * 0x9E3779B97F4A7C15ull >> 40;
    }
    std::vector<Entry> m_slots;
    size_t m_count = 0;
};

// An entity of a model. Properties are laid out in slots: inherited ones first, in the order of the
// ancestors, so a slot number means the same property in an entity and all its sub-entities.
class EntityDescription
{
public:
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const QString& managedObjectClassName() const { return m_className; }
    [[nodiscard]] bool isAbstract() const { return m_abstract; }
    [[nodiscard]] const EntityDescription* superentity() const { return m_superentity; }
    [[nodiscard]] const QList<const EntityDescription*>& subentities() const { return m_subentities; }
    [[nodiscard]] const ManagedObjectModel* managedObjectModel() const { return m_model; }

    // This entity and every entity below it.
    [[nodiscard]] QList<const EntityDescription*> selfAndAllSubentities() const;
    // The concrete ones of selfAndAllSubentities (or only this one when not includingSubentities).
    [[nodiscard]] QList<const EntityDescription*> concreteEntities(bool includingSubentities) const;
    [[nodiscard]] bool isKindOfEntity(const EntityDescription* other) const;
    [[nodiscard]] const EntityDescription* rootEntity() const;

    // All attributes and relationships, inherited ones included, in slot order.
    [[nodiscard]] const std::vector<const AttributeDescription*>& attributes() const { return m_attributes; }
    [[nodiscard]] const std::vector<const RelationshipDescription*>& relationships() const { return m_relationships; }
    [[nodiscard]] QStringList attributeNames() const;
    [[nodiscard]] QStringList relationshipNames() const;
    [[nodiscard]] QStringList propertyNames() const;

    [[nodiscard]] const AttributeDescription* attributeNamed(const QString& name) const;
    [[nodiscard]] const RelationshipDescription* relationshipNamed(const QString& name) const;
    // Slot of an attribute in attributes(), or -1.
    [[nodiscard]] int attributeIndex(const QString& name) const;
    [[nodiscard]] int attributeIndex(const AttributeDescription* attribute) const;
    // Slot of a relationship in relationships(), or -1.
    [[nodiscard]] int relationshipIndex(const QString& name) const;
    [[nodiscard]] int relationshipIndex(const RelationshipDescription* relationship) const;
    // Index of a to-one among the to-one relationships (or a to-many among the to-many ones), -1 if none.
    [[nodiscard]] int toOneIndex(int relationshipSlot) const { return m_relSubIndex[relationshipSlot].first; }
    [[nodiscard]] int toManyIndex(int relationshipSlot) const { return m_relSubIndex[relationshipSlot].second; }
    [[nodiscard]] int toOneCount() const { return m_toOneCount; }
    [[nodiscard]] int toManyCount() const { return m_toManyCount; }
    // Unique for the life of the process, unlike the address: keys caches that may outlive a model.
    [[nodiscard]] quint64 serial() const { return m_serial; }

private:
    static quint64 nextSerial();

    friend class ManagedObjectModel;
    QString m_name;
    QString m_className;
    QString m_parentName;
    bool m_abstract = false;
    int m_line = 0;
    const EntityDescription* m_superentity = nullptr;
    QList<const EntityDescription*> m_subentities;
    const ManagedObjectModel* m_model = nullptr;
    std::vector<std::unique_ptr<AttributeDescription>> m_ownAttributes;
    std::vector<std::unique_ptr<RelationshipDescription>> m_ownRelationships;
    std::vector<int> m_ownRelationshipLines;
    std::vector<const AttributeDescription*> m_attributes;
    std::vector<const RelationshipDescription*> m_relationships;
    std::vector<std::pair<int, int>> m_relSubIndex;
    int m_toOneCount = 0;
    int m_toManyCount = 0;
    PropertyNameIndex m_attributeIndex;
    PropertyNameIndex m_relationshipIndex;
    quint64 m_serial = nextSerial();
};
