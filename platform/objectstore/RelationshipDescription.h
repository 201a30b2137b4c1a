#pragma once

#include <QString>

class EntityDescription;

// One side of a relationship; every relationship has an inverse on its destination.
class RelationshipDescription
{
public:
    enum class DeleteRule : quint8 { NoAction, Nullify, Cascade, Deny };

    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] bool isToMany() const { return m_toMany; }
    [[nodiscard]] const EntityDescription* destinationEntity() const { return m_destination; }
    [[nodiscard]] const RelationshipDescription* inverseRelationship() const { return m_inverse; }
    [[nodiscard]] DeleteRule deleteRule() const { return m_deleteRule; }
    [[nodiscard]] bool isOptional() const { return !m_required; }
    [[nodiscard]] bool isRequired() const { return m_required; }
    [[nodiscard]] bool isIndexed() const { return m_indexed; }
    [[nodiscard]] int minCount() const { return m_minCount; }
    [[nodiscard]] int maxCount() const { return m_maxCount; }   // 0 = unbounded
    [[nodiscard]] const EntityDescription* entity() const { return m_entity; }
    // The slot in entity() and in every entity below it (inherited properties keep their place).
    [[nodiscard]] int slotIndex() const { return m_slot; }

    // Both sides to-many: the pair is kept in a join table.
    [[nodiscard]] bool isManyToMany() const { return m_toMany && m_inverse && m_inverse->m_toMany; }
    // Of a many-to-many pair, the side that names the join table (a fixed choice, so both sides agree).
    [[nodiscard]] bool isJoinOwner() const;
    [[nodiscard]] QString joinTableName() const;

    static QString deleteRuleName(DeleteRule rule);

private:
    friend class ManagedObjectModel;
    QString m_name;
    QString m_destinationName;
    QString m_inverseName;
    bool m_toMany = false;
    bool m_required = false;
    bool m_indexed = false;
    int m_minCount = 0;
    int m_maxCount = 0;
    DeleteRule m_deleteRule = DeleteRule::Nullify;
    const EntityDescription* m_destination = nullptr;
    const RelationshipDescription* m_inverse = nullptr;
    const EntityDescription* m_entity = nullptr;
    int m_slot = -1;
};
