#pragma once

#include "foundation/Error.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CoreDataPackageController;
class EntityDescription;
class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class RelationshipDescription;

// Turns an older single-file family database ("gnr": the binary store, "gnrsql": the SQLite store,
// each recording its model version under "DataVersion") into a new database package, copying every
// record through key-value access with the rules each model version needs.
//
// The old file is never written: it is read from a private copy, and moving it to the backup folder is
// the caller's step once the new package is complete.
class DatabaseConverter
{
public:
    // Old record URI -> new object, for the whole run.
    using References = QHash<QString, ManagedObject*>;

    // The "DataVersion" of a "gnr" or "gnrsql" file; -1 for other extensions or unreadable metadata.
    [[nodiscard]] static int checkIfDatabaseAtPathNeedsMigration(const QString& path);
    // What the user loses; empty for versions above 9.
    [[nodiscard]] static QString changesStringForConversionFromVersion(int version);
    // "<application support>/Migrations/<unique>.gnrpkg", where nothing exists yet.
    [[nodiscard]] static QString randomIntermediateTargetPathForMigration();
    // Into "<application support>/Database Migration Backups" as "<name> Backup <yyyy-MM-dd HH.mm>.<ext>".
    static std::optional<Error> moveFileToBackupLocation(const QString& path);
    [[nodiscard]] static QString backupFolder();

    // The model at `modelPath` with every entity made a plain managed object, so that reading an old
    // store runs none of the entity classes' code.
    [[nodiscard]] static std::shared_ptr<const ManagedObjectModel> removeAllCustomClassesFromMoM(const QString& modelPath,
                                                                                                Error* error = nullptr);

    std::optional<Error> convertDatabaseAtPath(const QString& path, int withVersion, const QString& toDatabaseAtPath);

    // The copy loop; stops at the first failed save.
    std::optional<Error> migrateOldMOC(ManagedObjectContext* oldMOC, int ofVersion, ManagedObjectContext* toMOC);
    ManagedObject* insertNewManagedObjectWithName(const QString& name, ManagedObject* andCopyFromObject,
                                                  References& withReferences, ManagedObjectContext* inMOC,
                                                  int fromVersion);
    bool handleNewManagedObjectWithName(const QString& name, ManagedObject* andCopyFromObject,
                                        References& withReferences, ManagedObjectContext* inMOC, int fromVersion);
    bool handleMigrationForPropertiesOfOldObject(ManagedObject* oldObject, ManagedObject* toNewObject,
                                                 const QStringList& withAttributeKeys, int fromVersion);
    void handleRelationshipDescription(const RelationshipDescription* relationship, const QString& andRelationshipName,
                                       ManagedObject* forOldObject, ManagedObject* andForNewObject,
                                       References& withReferences, int fromVersion);
    bool handleMigrationForRelationshipDescription(const RelationshipDescription* relationship,
                                                   const QString& andRelationshipName, ManagedObject* forOldObject,
                                                   ManagedObject* andForNewObject, References& withReferences,
                                                   int fromVersion);

private:
    void copyAttributes(ManagedObject* oldObject, ManagedObject* newObject, const QStringList& keys);
    void linkRelationships(ManagedObject* oldObject, ManagedObject* newObject, References& references, int version,
                           const QString& except = {});
};
