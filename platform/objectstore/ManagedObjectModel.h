#pragma once

#include "foundation/Error.h"
#include "objectstore/EntityDescription.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// A managed object model read from our readable model format:
//
//   # comment
//   model MyDocument version 12
//   entity Person parent BaseObject class Person
//     attribute firstName string
//     attribute sortKey int64 required indexed default 0
//     relationship events to-many PersonEvent inverse person delete cascade
//
// Models are immutable once loaded and shared between contexts and threads.
class ManagedObjectModel
{
public:
    ~ManagedObjectModel();
    ManagedObjectModel(const ManagedObjectModel&) = delete;
    ManagedObjectModel& operator=(const ManagedObjectModel&) = delete;

    // Reads a model from a file or Qt resource path. Errors name the line (user info "line").
    static std::shared_ptr<const ManagedObjectModel> modelFromFile(const QString& path, Error* error = nullptr);
    static std::shared_ptr<const ManagedObjectModel> modelFromText(const QString& text, Error* error = nullptr);

    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] int version() const { return m_version; }
    // Hex SHA-256 over everything that decides the stored form (entities, their inheritance,
    // attribute names and types, relationships); not over defaults, indexes, delete rules or classes.
    [[nodiscard]] const QByteArray& versionHash() const { return m_versionHash; }

    [[nodiscard]] const EntityDescription* entityNamed(const QString& name) const;
    // In file order.
    [[nodiscard]] const std::vector<const EntityDescription*>& entities() const { return m_entityList; }

    static const QString ErrorDomain;   // "ManagedObjectModel"

private:
    ManagedObjectModel() = default;
    bool resolve(Error* error);

    QString m_name;
    int m_version = 0;
    QByteArray m_versionHash;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    std::vector<const EntityDescription*> m_entityList;
    QHash<QString, const EntityDescription*> m_entityIndex;
    PropertyNameIndex m_entityLookup;   // name -> position in m_entityList, the fast path of entityNamed
};
