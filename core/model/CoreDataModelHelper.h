#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class ManagedObjectContext;
class ManagedObjectModel;

// The version of the family database model that this build writes.
extern const int currentDataVersion;

// The versions of the family database model: which model file belongs to which stored version.
class CoreDataModelHelper
{
public:
    [[nodiscard]] static int currentDatabaseVersion();

    // The resource path of the model of `version` ("MyDocument.mom" for the current one, else
    // "MyDocument<N>.mom"); empty when the library has no such model.
    [[nodiscard]] static QString pathOfMainDatabaseModelForVersion(int version);
    [[nodiscard]] static QString pathOfMainCurrentDatabaseModel();
    // Loaded once per version and shared; null when there is no model file for the version.
    [[nodiscard]] static std::shared_ptr<const ManagedObjectModel> mainDatabaseModelForVersion(int version);
    [[nodiscard]] static std::shared_ptr<const ManagedObjectModel> mainCurrentDatabaseModel();

    // The store-metadata key under which a store records its model version: "DataVersion".
    [[nodiscard]] static QString keyForVersionInStoreMetadata();
    // The recorded version of the store file at `path`; -1 (and one log line) when it cannot be read.
    [[nodiscard]] static int versionOfStoreAtPath(const QString& path);
    // The recorded version of the context's first store; invalid when there is none.
    [[nodiscard]] static QVariant versionOfFirstStoreOfContext(const ManagedObjectContext* context);

    [[nodiscard]] static QString uniqueDatabaseIdentifier();
};
