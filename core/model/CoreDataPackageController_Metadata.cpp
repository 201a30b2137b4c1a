/*
 * Holds the package's metadata as a key/value map in memory, loads it from a property list in the
 * package and writes it back. A load replaces the whole map, falls back on the store's own record
 * when the file cannot be used, and then fills in missing identifiers and, where allowed, the
 * version. Access to the map goes through m_metadataLock, and a change also stores a fresh
 * generation number. Methods that call one another release the lock first, as each takes it for
 * itself.
 */
#include "model/CoreDataPackageController.h"

#include "model/CoreDataModelHelper.h"
#include "model/PackageOpenNotices.h"
#include "foundation/Paths.h"
#include "plist/PropertyList.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace {

// Process-wide, so a generation never repeats even across controllers.
quint64 nextMetadataGeneration()
{
    // The increment is atomic, so two threads never get the same number. The first one handed out
    // is 1.
    static std::atomic<quint64> counter{0};
    return ++counter;
}

} // namespace

QVariant CoreDataPackageController::metadataValueForKey(const QString& key) const
{
    QMutexLocker lock(&m_metadataLock);
    return m_currentMetadata.value(key);
}

void CoreDataPackageController::setMetadataValue(const QVariant& value, const QString& forKey)
{
    QMutexLocker lock(&m_metadataLock);
    // An invalid QVariant means "remove this key"; a valid one that holds a null value is still
    // stored.
    if (value.isValid())
        m_currentMetadata.insert(forKey, value);
    else
        m_currentMetadata.remove(forKey);
    // Stored while the lock is still held, so generations follow the order of the changes. It
    // moves on even when the new value equals the old one.
    m_metadataGeneration.store(nextMetadataGeneration(), std::memory_order_release);
}

QVariantMap CoreDataPackageController::currentMetadata() const
{
    QMutexLocker lock(&m_metadataLock);
    return m_currentMetadata;
}

std::optional<Error> CoreDataPackageController::readMetadataFromPackage()
{
    const QString path = metadataURL().toLocalFile();
    QVariantMap metadata;
    bool readable = false;
    bool linked = false;
    Error readError;
    // exists() looks through a link and is false when its target is gone; isSymLink() brings such
    // a dangling link in here as well.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // A package from someone else may hold anything there: a pipe, a device or a file of
        // gigabytes is refused before it is read, and a link is never followed out of the package.
        QString failure;
        if (const std::optional<QByteArray> data =
                Paths::readRegularFileBelow(m_url.toLocalFile(), QStringLiteral("metadata"), MaximumMetadataSize,
                                            &failure, &linked)) {
            const auto plist = PropertyList::propertyListFromData(*data, &readError);
            // A list whose root is not a dictionary counts as unreadable too, and may leave
            // readError null, hence the isNull() check further down.
            if (plist && plist->typeId() == QMetaType::QVariantMap) {
                metadata = plist->toMap();
                readable = true;
            }
        } else {
            readError = Error(Error::CocoaDomain, Error::FileReadUnknown, failure, {{Error::FilePathKey, path}});
        }
    }
    if (linked) {
        qWarning("CoreDataPackageController: \"%s\" is a link; it was not read", qUtf8Printable(path));
        PackageOpenNotices::noteLink(m_url.toLocalFile(), QStringLiteral("metadata"));
    }

    std::optional<Error> damage;
    bool mayAssumeCurrentVersion = true;
    // With no store present, a missing or unreadable file is treated as a new package: no error is
    // returned and the standard values are assigned.
    if (!readable && storeExistsAtPackage()) {
        // The store exists, so this database already has an identity and a version: take them from the
        // store's own record instead of minting new ones that would split it from its sync partners.
        const QVariantMap identity = readStoreIdentity();
        for (auto it = identity.cbegin(); it != identity.cend(); ++it)
            metadata.insert(it.key(), it.value());
        mayAssumeCurrentVersion = false;
        Error error = errorWithDescription(linked ? QStringLiteral("_Error_MetadataIsLink")
                                                  : QStringLiteral("_Error_MetadataDamaged"));
        error.setUserInfoValue(Error::FilePathKey, path);
        if (linked)
            error.setUserInfoValue(PackageOpenNotices::LinkNotFollowedKey, true);
        if (!readError.isNull())
            error.setUserInfoValue(Error::UnderlyingErrorKey, readError.toString());
        qWarning("CoreDataPackageController: the metadata of \"%s\" could not be read; recovered %lld values "
                 "from the store",
                 qUtf8Printable(m_url.toLocalFile()), static_cast<long long>(identity.size()));
        damage = error;
    }

    {
        // The lock ends with this block because the calls below take it themselves; holding it
        // across them would deadlock on a plain QMutex.
        QMutexLocker lock(&m_metadataLock);
        m_currentMetadata = metadata;
        m_metadataGeneration.store(nextMetadataGeneration(), std::memory_order_release);
    }
    // If the store's record supplies a version, only the missing identifiers are added. If it
    // holds identifiers but no version, the other branch runs and the version key stays absent.
    if (mayAssumeCurrentVersion || metadataValueForKey(coreDataPackageController_MetadataDatabaseVersion).isValid()) {
        updateOrAssignStandardMetadataValues();
    } else {
        // Without a known version the database is not opened; an unknown version must not be guessed.
        QMutexLocker lock(&m_metadataLock);
        for (const QString& key : {coreDataPackageController_MetadataSyncGlobalDatabaseIDKey,
                                   coreDataPackageController_MetadataDatabaseIDKey}) {
            if (!m_currentMetadata.contains(key))
                m_currentMetadata.insert(key, CoreDataModelHelper::uniqueDatabaseIdentifier());
        }
        m_metadataGeneration.store(nextMetadataGeneration(), std::memory_order_release);
    }
    // The map has been replaced even when an error is returned, so callers must check the result
    // rather than the map.
    return damage;
}

std::optional<Error> CoreDataPackageController::writeMetadataToPackage()
{
    return writeMetadataTo(metadataURL().toLocalFile());
}

std::optional<Error> CoreDataPackageController::writeMetadataTo(const QString& path) const
{
    // Works on a snapshot, so the lock is not held during disk access; a change made meanwhile is
    // not in the written file.
    const QVariantMap metadata = currentMetadata();
    Error error;
    // Written beside and renamed over: a link planted under the name is replaced, never written through.
    if (!PropertyList::writeFile(metadata, path, PropertyList::Format::Xml, &error)) {
        Error failure = errorWithDescription(QStringLiteral("_Error_CouldNotWriteMetadata"));
        failure.setUserInfoValue(Error::UnderlyingErrorKey, error.toString());
        return failure;
    }
    return std::nullopt;
}

// Fills gaps only: a value that was read or recovered is never overwritten, which keeps a
// database's identity stable across loads. New identifiers exist only in memory until the metadata
// is written.
void CoreDataPackageController::updateOrAssignStandardMetadataValues()
{
    QMutexLocker lock(&m_metadataLock);
    if (!m_currentMetadata.contains(coreDataPackageController_MetadataSyncGlobalDatabaseIDKey)) {
        m_currentMetadata.insert(coreDataPackageController_MetadataSyncGlobalDatabaseIDKey,
                                 CoreDataModelHelper::uniqueDatabaseIdentifier());
    }
    if (!m_currentMetadata.contains(coreDataPackageController_MetadataDatabaseIDKey)) {
        m_currentMetadata.insert(coreDataPackageController_MetadataDatabaseIDKey,
                                 CoreDataModelHelper::uniqueDatabaseIdentifier());
    }
    if (!m_currentMetadata.contains(coreDataPackageController_MetadataDatabaseVersion)) {
        m_currentMetadata.insert(coreDataPackageController_MetadataDatabaseVersion,
                                 qint64(CoreDataModelHelper::currentDatabaseVersion()));
    }
    m_metadataGeneration.store(nextMetadataGeneration(), std::memory_order_release);
}
