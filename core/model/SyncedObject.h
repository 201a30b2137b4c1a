#pragma once

#include "foundation/Error.h"
#include "objectstore/ManagedObject.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

class CoreDataPackageController;
class CoreDataSyncedManagedObjectContext;
class SyncedObject;

// Answers the conflicts that a merge cannot decide by itself (syncedObject:detectedConflict:result:error:).
// Returns true with the answer set ("Client", "Server", "Both", "Merge", "DontMerge"; a null string
// for none), or false with the error set.
class SyncConflictDelegate
{
public:
    virtual ~SyncConflictDelegate() = default;
    virtual bool syncedObject(SyncedObject* object, const QVariantMap& detectedConflict, QString* result,
                              Error* error) = 0;
};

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
    [[nodiscard]] int oldValueStackDepth() const { return m_willChangeValueStack ? int(m_willChangeValueStack->size()) : 0; }

    // Merge hooks; the entity classes' rules live in core/sync/<Class>_Merge.cpp. The receiver is the
    // record that stays, the argument the one merged into it.
    virtual bool hasEqualData(SyncedObject* other);
    virtual bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError);
    virtual bool mergeKey(const QString& key, SyncedObject* withObject);
    // `affectedObjects` (may be null) receives records whose state must be looked at again.
    virtual bool shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext);
    virtual bool checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error,
                                                    SyncConflictDelegate* delegate);
    virtual bool finishedSyncing(ManagedObjectContext* clientContext, Error* error);
    [[nodiscard]] virtual qint64 priorityForSortingBeforeCheckingForConflicts() const;

    // Typed merges of one key: an empty receiver takes the other value, a difference asks "Select".
    bool mergeStringWithKey(const QString& key, SyncedObject* withObject, SyncConflictDelegate* withDelegate,
                            Error* andError);
    bool mergeIntWithKey(const QString& key, SyncedObject* withObject, SyncConflictDelegate* withDelegate,
                         Error* andError);
    bool mergeBoolWithKey(const QString& key, SyncedObject* withObject, SyncConflictDelegate* withDelegate,
                          Error* andError);
    // Both empty: equal; one empty: not; otherwise string equality.
    [[nodiscard]] bool isStringPropertyForKey(const QString& key, SyncedObject* equalInObject) const;
    // 0 to 1, by the receiver's class's similarity list.
    [[nodiscard]] float getSimilarity(SyncedObject* other);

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

    static const QString TypeConflictInfoKey;
    static const QString DescriptionConflictInfoKey;
    static const QString ServerStateConflictInfoKey;
    static const QString ClientStateConflictInfoKey;
    static const QString PropertyNameConflictInfoKey;
    static const QString ObjectIDConflictInfoKey;

    // Makes the records of `model` that have no class of their own SyncedObjects.
    static void registerForModel(const ManagedObjectModel& model);

private:
    struct SyncInfo;
    const SyncInfo& syncInfo();
    QVariantMap conflictInfo(const QString& key, SyncedObject* withObject);

    // Kept small: a large tree holds millions of these, nearly all never changed while loaded.
    std::unique_ptr<std::vector<QVariant>> m_willChangeValueStack;
    const SyncInfo* m_cachedSyncInfo = nullptr;
};

// SyncedObjectConflictIndention: wraps `text` as a block of nesting level `level`; unchanged for an
// empty text or the not-found level.
namespace SyncedObjectConflictIndention {
inline constexpr qint64 NotFound = std::numeric_limits<qint64>::max();
[[nodiscard]] QString indentWithLevel(const QString& text, qint64 level);
}
