#pragma once

#include "foundation/Error.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStore.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// Connects a model to its store. Holds one store (the family databases use exactly one); the store and
// its connection belong to the thread that added it, so two threads use two coordinators.
class PersistentStoreCoordinator
{
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    static const QString SQLiteStoreType;    // "SQLite"
    static const QString BinaryStoreType;    // "Binary": our single-file format
    static const QString InMemoryStoreType;  // "InMemory"

    [[nodiscard]] const ManagedObjectModel* managedObjectModel() const { return m_model.get(); }
    [[nodiscard]] const std::shared_ptr<const ManagedObjectModel>& model() const { return m_model; }

    // Opens (or creates) a store. Damaged files give CocoaDomain 259; a store of another model 134100.
    PersistentStore* addPersistentStore(const QString& type, const QString& path, Error* error = nullptr);
    bool removePersistentStore(PersistentStore* store, Error* error = nullptr);
    [[nodiscard]] QList<PersistentStore*> persistentStores() const;
    [[nodiscard]] PersistentStore* firstPersistentStore() const { return m_stores.empty() ? nullptr : m_stores.front().get(); }
    [[nodiscard]] PersistentStore* persistentStoreForURL(const QString& path) const;
    [[nodiscard]] QString URLForPersistentStore(const PersistentStore* store) const;
    // Records a new location of the open store's file (after the file was moved with the store open).
    bool setURL(const QString& path, PersistentStore* store);

    [[nodiscard]] QVariantMap metadataForPersistentStore(const PersistentStore* store) const;
    // Written with the next save.
    void setMetadata(const QVariantMap& metadata, PersistentStore* store);

    // Metadata of a store file without opening it as a store; an empty type detects the type.
    static std::optional<QVariantMap> metadataForPersistentStoreOfType(const QString& type, const QString& path,
                                                                        Error* error = nullptr);
    static bool setMetadataForPersistentStoreOfType(const QVariantMap& metadata, const QString& type,
                                                    const QString& path, Error* error = nullptr);
    // The store type of a file by its first bytes, or an empty string.
    static QString storeTypeOfFile(const QString& path);

    // Copies the saved state of `store` to a new file of `type` at `path`, which then replaces the store
    // (object IDs stay valid). Unsaved changes stay in the contexts. The old file is left as it is.
    PersistentStore* migratePersistentStore(PersistentStore* store, const QString& path, const QString& type,
                                            Error* error = nullptr);

    // Replaces the open SQLite `store` by the store file at `path`, which must be a copy of it (same
    // identifier), for example the file it was migrated from. Object IDs stay valid, and no key the old
    // connection handed out is handed out again. On failure `store` stays as it was.
    PersistentStore* reopenPersistentStore(PersistentStore* store, const QString& path, Error* error = nullptr);

private:
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::vector<std::unique_ptr<PersistentStore>> m_stores;
};
