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

// Bounds of a linked copy as a whole, checked on its store file before a merge reads a record of it.
// Each lies far above what a real family database holds, and below what a merge can read in memory
// (it holds every change record of a kind at once, about 0.6 GB per million).
// A linked copy logs one record per change: an evening's typing makes hundreds, a year of work some
// ten thousand, and a GEDCOM import of a tree of tens of thousands of persons into a linked copy about
// a million.
inline constexpr qint64 MaximumChangeRecords = 2'000'000;
// A merged store keeps the linked clients of a database; a few are usual, a hundred is a club.
inline constexpr qint64 MaximumLinkedClients = 1000;
// Rows whose stored size passes this are looked at value by value (only their sizes, never the values).
inline constexpr qint64 LargeRowBytes = 1024 * 1024;
// A text within MaximumTextLength characters takes at most three bytes per character in the file.
inline constexpr qint64 MaximumStoredTextBytes = 3 * qint64(MaximumTextLength);
// Device identifiers are UUIDs (36 characters) or, from older copies, other short words of letters,
// digits and punctuation without spaces.
inline constexpr qsizetype MaximumDeviceIDLength = 128;

// Whether `deviceID` has the shape of a device identifier (empty: no identifier, which passes).
[[nodiscard]] bool isDeviceIDShape(const QString& deviceID);
// Why the package store at `storePath` may not be merged; empty when it may. Told from counts and
// stored sizes alone, in time and memory bounded by the file's size, without reading any value whole.
[[nodiscard]] QString refusedStore(const QString& storePath);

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
