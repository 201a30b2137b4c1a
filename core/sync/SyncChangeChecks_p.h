#pragma once

#include <QString>
#include <QVariant>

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

// Why the change of `attribute` to `value` may not be applied to `object`; empty when it may.
[[nodiscard]] QString refusedAttributeChange(const SyncedObject* object, const QString& attribute, const QVariant& value);
// Why a change of `relation` may not be applied to `object`; empty when it may.
[[nodiscard]] QString refusedRelationChange(const ManagedObject* object, const QString& relation, bool toMany);
// Why the record `object` found in the linked copy may not be added; empty when it may.
[[nodiscard]] QString refusedAddition(const ManagedObject* object, const QString& entityName);

} // namespace SyncChangeChecks
