/*
 * A bounded cache in memory: a dictionary maps identifiers to objects, and a list beside it
 * decides what is evicted, starting at its front. Lookups do not reorder the list, so reading an
 * entry does not keep it longer. Images share the same storage under prefixed keys. Both
 * containers are guarded by m_cachedObjectsLock, which the Unlocked methods expect their caller to
 * hold.
 */
#include "model/CoreDataPackageController.h"

#include <QMutexLocker>

namespace {
const QString kImagePrefix = QStringLiteral("cgImageRef_");
}

void CoreDataPackageController::addObjectToCache(const QVariant& object, const QString& forIdentifier)
{
    if (forIdentifier.isNull())
        return;
    QMutexLocker lock(&m_cachedObjectsLock);
    m_cachedObjectsIdentifiers.append(forIdentifier);
    m_cachedObjectsIdentifiersDictionary.insert(forIdentifier, object);
    // Trimmed under the same lock, so no other thread sees the cache above its limit.
    purgeObjectCacheUnlocked(MaximumCachedObjects);
}

QVariant CoreDataPackageController::objectFromCacheForIdentifier(const QString& identifier)
{
    QMutexLocker lock(&m_cachedObjectsLock);
    return m_cachedObjectsIdentifiersDictionary.value(identifier);
}

void CoreDataPackageController::removeObjectFromCacheForIdentifier(const QString& identifier)
{
    if (identifier.isNull())
        return;
    QMutexLocker lock(&m_cachedObjectsLock);
    removeObjectFromCacheUnlocked(identifier);
}

void CoreDataPackageController::removeObjectFromCacheUnlocked(const QString& identifier)
{
    m_cachedObjectsIdentifiersDictionary.remove(identifier);
    m_cachedObjectsIdentifiers.removeAll(identifier);
}

// Applying it twice is harmless: "a" becomes "cgImageRef_a", which then comes back unchanged. Null
// stays null, so the add and remove methods still ignore it.
QString CoreDataPackageController::cgImageRefIdentifierForIdentifier(const QString& identifier)
{
    if (identifier.isNull())
        return {};
    if (identifier.startsWith(kImagePrefix))
        return identifier;
    return kImagePrefix + identifier;
}

void CoreDataPackageController::addCGImageRefToCache(const QImage& image, const QString& forIdentifier)
{
    addObjectToCache(QVariant::fromValue(image), cgImageRefIdentifierForIdentifier(forIdentifier));
}

QImage CoreDataPackageController::cgImageRefFromCacheForIdentifier(const QString& identifier)
{
    const QVariant value = objectFromCacheForIdentifier(cgImageRefIdentifierForIdentifier(identifier));
    // A missing entry gives an invalid QVariant, which ends up here as a null QImage.
    return value.typeId() == QMetaType::QImage ? value.value<QImage>() : QImage();
}

void CoreDataPackageController::removeCGImageRefFromCacheForIdentifier(const QString& identifier)
{
    // Images are implicitly shared: dropping the entry releases the cache's reference.
    removeObjectFromCacheForIdentifier(cgImageRefIdentifierForIdentifier(identifier));
}

void CoreDataPackageController::purgeObjectCacheTillLevel(int count)
{
    QMutexLocker lock(&m_cachedObjectsLock);
    purgeObjectCacheUnlocked(count);
}

void CoreDataPackageController::purgeObjectCacheUnlocked(int count)
{
    // A negative count acts as 0 and empties the cache. With a, b, c listed and a count of 2, only
    // a goes.
    while (m_cachedObjectsIdentifiers.size() > std::max(count, 0))
        removeObjectFromCacheUnlocked(m_cachedObjectsIdentifiers.first());
}

void CoreDataPackageController::purgeObjectCache()
{
    purgeObjectCacheTillLevel(0);
}

int CoreDataPackageController::cachedObjectCount()
{
    QMutexLocker lock(&m_cachedObjectsLock);
    return static_cast<int>(m_cachedObjectsIdentifiersDictionary.size());
}
