#include "model/CoreDataPackageController.h"

#include "foundation/UserDefaults.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_DateCache.h"
#include "model/ManagedObjectContext_NameCache.h"
#include "objectstore/UndoManager.h"

namespace {

struct CacheSetting
{
    const QString& userDefaultsKey;
    const QString& metadataKey;
};

const std::vector<CacheSetting>& nameSettings()
{
    static const std::vector<CacheSetting> settings{
        {coreDataPackageController_NameFormatUserDefaultsKey, coreDataPackageController_MetadataNameFormatKey},
        {coreDataPackageController_NameFormatForSortingUserDefaultsKey,
         coreDataPackageController_MetadataNameFormatForSortingKey},
        {coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey,
         coreDataPackageController_MetadataNameFormatForSortingIncludesNamePrefixKey},
    };
    return settings;
}

} // namespace

void CoreDataPackageController::startObservingUserDefaultsForCacheChanges()
{
    if (m_isRegisteredForUserDefaultChanges)
        return;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const auto changed = [this](const QVariant&) { checkAndUpdateDatabaseCaches(); };
    m_userDefaultsObservers.push_back(defaults.observeKey(coreDataPackageController_DateFormatUserDefaultsKey, changed));
    for (const CacheSetting& setting : nameSettings())
        m_userDefaultsObservers.push_back(defaults.observeKey(setting.userDefaultsKey, changed));
    m_isRegisteredForUserDefaultChanges = true;
}

void CoreDataPackageController::stopObservingUserDefaultsForCacheChanges()
{
    if (!m_isRegisteredForUserDefaultChanges)
        return;
    m_userDefaultsObservers.clear();
    m_isRegisteredForUserDefaultChanges = false;
}

void CoreDataPackageController::setStandardNameFormatsIfNecessary()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(coreDataPackageController_NameFormatUserDefaultsKey).isValid())
        defaults.setObject(0, coreDataPackageController_NameFormatUserDefaultsKey);
    if (!defaults.objectForKey(coreDataPackageController_NameFormatForSortingUserDefaultsKey).isValid())
        defaults.setObject(defaults.integerForKey(coreDataPackageController_NameFormatUserDefaultsKey),
                           coreDataPackageController_NameFormatForSortingUserDefaultsKey);
    // Lists sort by the name proper: a title ("Mrs.", "Dr.") sorts only where the user asks for it.
    if (!defaults.objectForKey(coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey).isValid())
        defaults.setObject(false, coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey);
}

void CoreDataPackageController::checkAndUpdateDatabaseCaches()
{
    if (!m_managedObjectContext)
        return;
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariant dateFormats = defaults.objectForKey(coreDataPackageController_DateFormatUserDefaultsKey);
    const QVariant recordedDates = metadataValueForKey(coreDataPackageController_MetadataDateFormatKey);
    if (!dateFormats.isValid() || !recordedDates.isValid() || dateFormats != recordedDates)
        forceUpdateDatabaseDateCache();

    for (const CacheSetting& setting : nameSettings()) {
        const QVariant current = defaults.objectForKey(setting.userDefaultsKey);
        const QVariant recorded = metadataValueForKey(setting.metadataKey);
        if (!current.isValid() || !recorded.isValid() || current != recorded) {
            forceUpdateDatabaseNameCache();
            break;
        }
    }
}

void CoreDataPackageController::rebuildCachesQuietly(const std::function<void()>& rebuild)
{
    CoreDataSyncedManagedObjectContext* context = m_managedObjectContext.get();
    // Pending user edits are processed first so that they are stamped and logged as usual.
    context->processPendingChanges();
    // The caches are derived values: rewriting them is no edit of the records, so no change dates,
    // no change log entries and nothing to undo.
    const bool stamping = m_updateChangeDates;
    m_updateChangeDates = false;
    context->suspendSyncLogging();
    UndoManager* undo = context->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    rebuild();
    context->processPendingChanges();
    if (undo)
        undo->enableUndoRegistration();
    context->resumeSyncLogging();
    m_updateChangeDates = stamping;
}

void CoreDataPackageController::forceUpdateDatabaseDateCache()
{
    if (m_managedObjectContext)
        rebuildCachesQuietly([this] { DateCache::updateDateCache(m_managedObjectContext.get()); });
    setMetadataValue(UserDefaults::standardUserDefaults().objectForKey(coreDataPackageController_DateFormatUserDefaultsKey),
                     coreDataPackageController_MetadataDateFormatKey);
}

void CoreDataPackageController::forceUpdateDatabaseNameCache()
{
    if (m_managedObjectContext)
        rebuildCachesQuietly([this] { NameCache::updateNameCache(m_managedObjectContext.get()); });
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const CacheSetting& setting : nameSettings())
        setMetadataValue(defaults.objectForKey(setting.userDefaultsKey), setting.metadataKey);
}
