/*
 * Manages the open stores of one model and picks the store class that serves a requested type.
 * Opening, migrating and reopening end in m_stores, whose unique_ptrs own the stores, so the raw
 * pointers handed out die when their entry is erased or replaced. Migration and reopening build
 * the new store completely before they close the old one, so a failure on the way leaves the old
 * entry in place. The static functions work on a file path alone and do not touch m_stores.
 */
#include "objectstore/PersistentStoreCoordinator.h"

#include "objectstore/BinaryStore.h"
#include "objectstore/SQLiteStore.h"

#include <QFile>
#include <QFileInfo>

const QString PersistentStoreCoordinator::SQLiteStoreType = QStringLiteral("SQLite");
const QString PersistentStoreCoordinator::BinaryStoreType = QStringLiteral("Binary");
const QString PersistentStoreCoordinator::InMemoryStoreType = QStringLiteral("InMemory");

namespace {
Error unknownType(const QString& type)
{
    return Error(Error::CocoaDomain, Error::PersistentStoreOpen, QStringLiteral("Unknown store type \"%1\".").arg(type));
}
} // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : m_model(std::move(model))
{
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

// Returns a pointer that m_stores owns, or nullptr. A failed attempt adds nothing, so the
// coordinator stays empty and the call can be repeated with another path or type.
PersistentStore* PersistentStoreCoordinator::addPersistentStore(const QString& type, const QString& path, Error* error)
{
    if (!m_model) {
        setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen, QStringLiteral("The coordinator has no model.")));
        return nullptr;
    }
    if (!m_stores.empty()) {
        setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen,
                              QStringLiteral("The coordinator already has a store.")));
        return nullptr;
    }
    std::unique_ptr<PersistentStore> store;
    // The in-memory type is a SQLite store opened on ":memory:", and `path` is ignored for it.
    // migratePersistentStore later recognises such a store by that path.
    if (type == SQLiteStoreType)
        store = SQLiteStore::open(m_model, path, error);
    else if (type == SQLiteStore::ReadOnlyStoreType)
        store = SQLiteStore::openReadOnly(m_model, path, error);
    else if (type == InMemoryStoreType)
        store = SQLiteStore::open(m_model, QStringLiteral(":memory:"), error);
    else if (type == BinaryStoreType)
        store = BinaryStore::open(m_model, path, error);
    else
        setError(error, unknownType(type));
    if (!store)
        return nullptr;
    m_stores.push_back(std::move(store));
    return m_stores.back().get();
}

// Finds the store by address and closes it before erase destroys it. After success `store` and its
// other copies dangle. Returning right after erase matters, since erase invalidates the iterator.
bool PersistentStoreCoordinator::removePersistentStore(PersistentStore* store, Error* error)
{
    for (auto it = m_stores.begin(); it != m_stores.end(); ++it) {
        if (it->get() == store) {
            (*it)->close();
            m_stores.erase(it);
            return true;
        }
    }
    return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen, QStringLiteral("Unknown store.")));
}

QList<PersistentStore*> PersistentStoreCoordinator::persistentStores() const
{
    QList<PersistentStore*> list;
    for (const auto& s : m_stores)
        list.append(s.get());
    return list;
}

// Compares the path strings exactly, so another spelling of the same location finds nothing.
PersistentStore* PersistentStoreCoordinator::persistentStoreForURL(const QString& path) const
{
    for (const auto& s : m_stores)
        if (s->path() == path)
            return s.get();
    return nullptr;
}

QString PersistentStoreCoordinator::URLForPersistentStore(const PersistentStore* store) const
{
    return store ? store->path() : QString();
}

// Unlike setMetadata, this first checks that `store` belongs to this coordinator, and returns
// false for a foreign or null pointer without touching it.
bool PersistentStoreCoordinator::setURL(const QString& path, PersistentStore* store)
{
    for (const auto& s : m_stores) {
        if (s.get() == store) {
            s->setPath(path);
            return true;
        }
    }
    return false;
}

QVariantMap PersistentStoreCoordinator::metadataForPersistentStore(const PersistentStore* store) const
{
    return store ? store->metadata() : QVariantMap();
}

void PersistentStoreCoordinator::setMetadata(const QVariantMap& metadata, PersistentStore* store)
{
    if (store)
        store->setMetadata(metadata);
}

// A file that cannot be opened and one with unfamiliar first bytes both give an empty string.
// Callers that must tell the two apart check for the file themselves.
QString PersistentStoreCoordinator::storeTypeOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The tested SQLite text is 15 characters long, so 16 bytes cover it. A shorter file just
    // yields fewer bytes.
    const QByteArray head = file.read(16);
    if (head.startsWith("SQLite format 3"))
        return SQLiteStoreType;
    if (BinaryStore::hasMagic(head))
        return BinaryStoreType;
    return {};
}

std::optional<QVariantMap> PersistentStoreCoordinator::metadataForPersistentStoreOfType(const QString& type,
                                                                                       const QString& path, Error* error)
{
    // Checked before the type is detected, because storeTypeOfFile gives an empty string for a
    // missing file too and the error would then speak of a corrupt one.
    if (!QFileInfo(path).isFile()) {
        setError(error, Error(Error::CocoaDomain, Error::FileNoSuchFile,
                              QStringLiteral("The store \"%1\" does not exist.").arg(path), {{Error::FilePathKey, path}}));
        return std::nullopt;
    }
    QString t = type;
    if (t.isEmpty()) {
        t = storeTypeOfFile(path);
        if (t.isEmpty()) {
            setError(error, PersistentStore::corruptFileError(path, QStringLiteral("unknown file type")));
            return std::nullopt;
        }
    }
    if (t == SQLiteStoreType)
        return SQLiteStore::readMetadata(path, error);
    if (t == BinaryStoreType)
        return BinaryStore::readMetadata(path, error);
    // Reached for the in-memory and read-only types as well, since the two branches above accept
    // just the plain SQLite and binary names.
    setError(error, unknownType(t));
    return std::nullopt;
}

bool PersistentStoreCoordinator::setMetadataForPersistentStoreOfType(const QVariantMap& metadata, const QString& type,
                                                                     const QString& path, Error* error)
{
    QString t = type.isEmpty() ? storeTypeOfFile(path) : type;
    if (t == SQLiteStoreType)
        return SQLiteStore::writeMetadata(metadata, path, error);
    if (t == BinaryStoreType)
        return BinaryStore::writeMetadata(metadata, path, error);
    // An empty type here means that detection failed. A missing file is reported as such, and a
    // file that exists but was not recognised as corrupt.
    if (t.isEmpty() && !QFileInfo(path).isFile())
        return setError(error, Error(Error::CocoaDomain, Error::FileNoSuchFile,
                                     QStringLiteral("The store \"%1\" does not exist.").arg(path), {{Error::FilePathKey, path}}));
    return setError(error, t.isEmpty() ? PersistentStore::corruptFileError(path, QStringLiteral("unknown file type"))
                                       : unknownType(t));
}

PersistentStore* PersistentStoreCoordinator::migratePersistentStore(PersistentStore* store, const QString& path,
                                                                    const QString& type, Error* error)
{
    // The address is looked up before `store` is dereferenced, so a stale or null pointer ends in
    // an error.
    auto it = std::find_if(m_stores.begin(), m_stores.end(), [&](const auto& s) { return s.get() == store; });
    if (it == m_stores.end()) {
        setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen, QStringLiteral("Unknown store.")));
        return nullptr;
    }
    if (type != SQLiteStoreType && type != BinaryStoreType) {
        setError(error, unknownType(type));
        return nullptr;
    }
    std::unique_ptr<PersistentStore> migrated;
    auto* sqlite = dynamic_cast<SQLiteStore*>(store);
    // SQLite to SQLite copies the file and opens the copy. Other combinations, and an in-memory
    // source, go through a StoreSnapshot, from which either format can be created.
    if (sqlite && type == SQLiteStoreType && store->path() != QLatin1String(":memory:")) {
        if (!sqlite->copyToFile(path, error))
            return nullptr;
        migrated = SQLiteStore::open(m_model, path, error);
    } else {
        StoreSnapshot snapshot;
        if (!store->exportSnapshot(&snapshot, error))
            return nullptr;
        if (type == SQLiteStoreType)
            migrated = SQLiteStore::createFromSnapshot(m_model, path, snapshot, error);
        else
            migrated = BinaryStore::createFromSnapshot(m_model, path, snapshot, error);
    }
    // Up to here the old store is open and still in m_stores. From here on nothing can return
    // early: it is closed, and assigning to *it destroys it, so callers must go on with the
    // returned pointer.
    if (!migrated)
        return nullptr;
    (*it)->close();
    *it = std::move(migrated);
    return it->get();
}

PersistentStore* PersistentStoreCoordinator::reopenPersistentStore(PersistentStore* store, const QString& path,
                                                                   Error* error)
{
    auto it = std::find_if(m_stores.begin(), m_stores.end(), [&](const auto& s) { return s.get() == store; });
    // The cast runs after the lookup succeeded, so an unknown pointer is not dereferenced. A store
    // that is not a SQLiteStore gets the same error as an unknown one.
    auto* current = it == m_stores.end() ? nullptr : dynamic_cast<SQLiteStore*>(store);
    if (!current) {
        setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen, QStringLiteral("Unknown store.")));
        return nullptr;
    }
    // Opening a store can create it, so a wrong path has to be refused here.
    if (!QFileInfo(path).isFile()) {
        setError(error, Error(Error::CocoaDomain, Error::FileNoSuchFile,
                              QStringLiteral("The store \"%1\" does not exist.").arg(path), {{Error::FilePathKey, path}}));
        return nullptr;
    }
    std::unique_ptr<SQLiteStore> reopened = SQLiteStore::open(m_model, path, error);
    if (!reopened)
        return nullptr;
    // Both stores are open at this point. On a mismatch the new one is closed again and the
    // current one stays in use.
    if (reopened->identifier() != current->identifier()) {
        reopened->close();
        setError(error, Error(Error::CocoaDomain, Error::PersistentStoreOpen,
                              QStringLiteral("\"%1\" holds another store.").arg(path), {{Error::FilePathKey, path}}));
        return nullptr;
    }
    // The key position and unsaved metadata live in the old object, so they must be carried over
    // before it is closed and replaced below.
    reopened->continuePrimaryKeysFrom(current->nextUnusedPrimaryKey());
    if (current->metadataChanged())
        reopened->setMetadata(current->metadata());
    (*it)->close();
    *it = std::move(reopened);
    return it->get();
}
