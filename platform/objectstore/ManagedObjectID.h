#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

class EntityDescription;

// The permanent identity of a stored record: the store's UUID, the entity and a primary key that is
// unique across all entities of the store. It is assigned at insertion and never changes.
class ManagedObjectID
{
public:
    ManagedObjectID() = default;
    ManagedObjectID(QString storeIdentifier, const EntityDescription* entity, qint64 primaryKey)
        : m_store(std::move(storeIdentifier)), m_entity(entity), m_pk(primaryKey)
    {
    }

    [[nodiscard]] bool isNull() const { return !m_entity || m_pk <= 0; }
    [[nodiscard]] const EntityDescription* entity() const { return m_entity; }
    [[nodiscard]] qint64 primaryKey() const { return m_pk; }
    [[nodiscard]] const QString& storeIdentifier() const { return m_store; }
    // IDs are permanent from insertion on.
    [[nodiscard]] bool isTemporaryID() const { return false; }

    // "x-gnr://<store UUID>/<Entity>/p<primary key>"
    [[nodiscard]] QString URIRepresentation() const;
    // Splits a URI string; false for anything malformed.
    static bool parseURI(const QString& uri, QString* storeIdentifier, QString* entityName, qint64* primaryKey);

    friend bool operator==(const ManagedObjectID& a, const ManagedObjectID& b)
    {
        return a.m_pk == b.m_pk && a.m_entity == b.m_entity && a.m_store == b.m_store;
    }
    friend bool operator!=(const ManagedObjectID& a, const ManagedObjectID& b) { return !(a == b); }
    friend size_t qHash(const ManagedObjectID& id, size_t seed = 0) { return qHash(id.m_pk, seed); }

private:
    QString m_store;
    const EntityDescription* m_entity = nullptr;
    qint64 m_pk = 0;
};
Q_DECLARE_METATYPE(ManagedObjectID)
