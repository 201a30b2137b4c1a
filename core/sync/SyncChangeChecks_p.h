#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

class EntityDescription;
class ManagedObject;
class SyncedObject;

// What a linked copy's change log may ask of this database. The log and the values come from another
// computer: a change is applied only to what a synchronisation changes (the entity's synced properties),
// with values of a bounded size and media file names of the package's own shape.
namespace SyncChangeChecks {

// Longest text and largest data a synchronised value may hold (a note of a GEDCOM import rarely
// passes a few million characters).
inline constexpr qsizetype MaximumTextLength = 16 * 1024 * 1024;
inline constexpr qsizetype MaximumDataLength = 64 * 1024 * 1024;

// The synced property names of each entity met in one phase, asked of its objects once.
class SyncedNames
{
public:
    enum Kind { Attributes, ToOneRelations, ToManyRelations };
    // Whether `property` of `object` takes part in synchronisation (never for other objects).
    [[nodiscard]] bool contains(const ManagedObject* object, Kind kind, const QString& property);

private:
    QHash<const EntityDescription*, QSet<QString>> m_names[3];
};

// The message for a change of a property that synchronisation never changes.
[[nodiscard]] QString neverSynchronised(const ManagedObject* object, const QString& property);
// Why `value` may not become `attribute` of `object`; empty when it may.
[[nodiscard]] QString refusedValue(const SyncedObject* object, const QString& attribute, const QVariant& value);
// Why the record `object` found in the linked copy may not be added; empty when it may.
[[nodiscard]] QString refusedAddition(const ManagedObject* object, const QString& entityName);

} // namespace SyncChangeChecks
