#pragma once

#include "foundation/Error.h"
#include "objectstore/ManagedObject.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <limits>
#include <optional>
#include <vector>

class CoreDataPackageController;
class CoreDataSyncedManagedObjectContext;

// Base of every record of a family database. It gives the record a "globalID" that is the same in
// every copy of the database, reports changes of synchronised properties to the change log of its
// context, and carries the hooks the synchronisation merge calls.
//
// Entity classes derive from it and override the sync lists below; the lists act as class
// operations: they must not depend on the object's state, because they are read once per entity.
class SyncedObject : public ManagedObject
{
public:
    SyncedObject(const EntityDescription* entity, ManagedObjectContext* context);
    ~SyncedObject() override;

    // initWithEntity:globalID:insertIntoManagedObjectContext: inserts a new object that takes
    // `globalID` instead of a new identifier (the merge copies objects between databases with it).
    static SyncedObject* insertWithGlobalID(const EntityDescription* entity, const QString& globalID,
                                            ManagedObjectContext* context);

    // Sync categories; the defaults are empty sets and {"globalID"}.
    [[nodiscard]] virtual QSet<QString> syncedAttributeNames() const;
    [[nodiscard]] virtual QSet<QString> syncedToOneRelationNames() const;
    [[nodiscard]] virtual QSet<QString> syncedToManyRelationNames() const;
    [[nodiscard]] virtual QSet<QString> requiredAttributesAfterSyncing() const;
    [[nodiscard]] virtual QVariantList similarityComparisonDictionariesForProperties() const;

    // The media files this record owns, removed after its deletion is saved. By default the values of
    // its "...FileIdentifier" attributes; media classes may answer more.
    [[nodiscard]] virtual QStringList fileIdentifiersToRemoveAfterDeleteObject() const;
    // Stamps "changeDate" on records that have one; false for records without.
    virtual bool setChangeDateToNow();

    [[nodiscard]] QString globalID() const;
    [[nodiscard]] CoreDataSyncedManagedObjectContext* syncedContext() const;
    [[nodiscard]] CoreDataPackageController* coreDataPackageController() const;

    void awakeFromInsert() override;
    bool shouldLogChanges();
    void willChangeValueForKey(const QString& key) override;
    void didChangeValueForKey(const QString& key) override;
    void willChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects) override;
    void didChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects) override;
    // Logs an attribute change directly, for values stored without change notifications.
    void logChangeOfSyncedAttribute(const QString& key);
    void willChangeValueForSyncedProperty(const QString& key);
    void didChangeValueForSyncedProperty(const QString& key);
    [[nodiscard]] int oldValueStackDepth() const { return int(m_willChangeValueStack.size()); }

    // Merge hooks (the merge's own categories override them).
    virtual bool hasEqualData(SyncedObject* other);
    virtual bool mergeWithObject(SyncedObject* object, void* withDelegate, Error* andError);
    virtual bool mergeKey(const QString& key, SyncedObject* withObject);
    virtual bool shouldBeDeletedAfterSyncing(bool syncing, ManagedObjectContext* withClientContext);
    virtual bool checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error, void* delegate);
    virtual bool finishedSyncing(bool syncing, Error* error);
    [[nodiscard]] virtual qint64 priorityForSortingBeforeCheckingForConflicts() const;

    // Conflict descriptions. Entities supply per-key states by overriding conflictStateForKey
    // (the "<key>ConflictState" operations), conflictInfoForKey and conflictDescriptionOverrideForKey.
    [[nodiscard]] QString pathForResourceFileWithID(const QString& fileIdentifier) const;
    [[nodiscard]] static QString encapsulateHtmlAroundConflictState(const QString& fragment);
    [[nodiscard]] QVariantMap relationConflictInfoForKey(const QString& key, SyncedObject* withObject);
    [[nodiscard]] QVariantMap attributeConflictInfoForKey(const QString& key, SyncedObject* withObject);
    [[nodiscard]] virtual QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                                  const QStringList& exclusiveKeys,
                                                                  const QStringList& excludeKeys,
                                                                  const QList<SyncedObject*>& excludeObjects,
                                                                  qint64 indentLevel);
    [[nodiscard]] QString conflictDescriptionForKey(const QString& key, SyncedObject* withObject);

    // Empty (null) when the entity has no such operation for the key.
    [[nodiscard]] virtual QString conflictStateForKey(const QString& key);
    [[nodiscard]] virtual std::optional<QVariantMap> conflictInfoForKey(const QString& key, SyncedObject* withObject);
    [[nodiscard]] virtual QString conflictDescriptionOverrideForKey(const QString& key, SyncedObject* withObject);

    static const QString DescriptionConflictInfoKey;
    static const QString ServerStateConflictInfoKey;
    static const QString ClientStateConflictInfoKey;

    // Makes the records of `model` that have no class of their own SyncedObjects.
    static void registerForModel(const ManagedObjectModel& model);

private:
    struct SyncInfo;
    const SyncInfo& syncInfo();
    QVariantMap conflictInfo(const QString& key, SyncedObject* withObject);

    std::vector<QVariant> m_willChangeValueStack;
    const SyncInfo* m_cachedSyncInfo = nullptr;
    // An object's context never changes; the cast is asked for on every change of a value.
    mutable CoreDataSyncedManagedObjectContext* m_syncedContext = nullptr;
    mutable bool m_syncedContextKnown = false;
};

// SyncedObjectConflictIndention: wraps `text` as a block of nesting level `level`; unchanged for an
// empty text or the not-found level.
namespace SyncedObjectConflictIndention {
inline constexpr qint64 NotFound = std::numeric_limits<qint64>::max();
[[nodiscard]] QString indentWithLevel(const QString& text, qint64 level);
}
