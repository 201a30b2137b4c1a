#include "model/CoreDataPackageController.h"

#include "foundation/UserDefaults.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_DateCache.h"
#include "model/ManagedObjectContext_NameCache.h"
#include "objectstore/UndoManager.h"

#include <algorithm>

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

// Rebuilds the caches whose format setting differs from the one recorded in the package; tells
// whether it rebuilt any.
bool rebuildOutdatedCaches(CoreDataPackageController& controller)
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    bool rebuilt = false;
    const QVariant dateFormats = defaults.objectForKey(coreDataPackageController_DateFormatUserDefaultsKey);
    const QVariant recordedDates = controller.metadataValueForKey(coreDataPackageController_MetadataDateFormatKey);
    if (!dateFormats.isValid() || !recordedDates.isValid() || dateFormats != recordedDates) {
        controller.forceUpdateDatabaseDateCache();
        rebuilt = true;
    }

    for (const CacheSetting& setting : nameSettings()) {
        const QVariant current = defaults.objectForKey(setting.userDefaultsKey);
        const QVariant recorded = controller.metadataValueForKey(setting.metadataKey);
        if (!current.isValid() || !recorded.isValid() || current != recorded) {
            controller.forceUpdateDatabaseNameCache();
            rebuilt = true;
            break;
        }
    }
    return rebuilt;
}

// Whether every format setting has a value: only then can a recorded rebuild spare the next one.
bool cacheSettingsComplete()
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(coreDataPackageController_DateFormatUserDefaultsKey).isValid())
        return false;
    return std::all_of(nameSettings().cbegin(), nameSettings().cend(),
                       [&](const CacheSetting& setting) { return defaults.objectForKey(setting.userDefaultsKey).isValid(); });
}

} // namespace

void CoreDataPackageController::startObservingUserDefaultsForCacheChanges()
{
    if (m_isRegisteredForUserDefaultChanges)
        return;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // A setting changed while the database is open: its edits (typed text included) must not be
    // saved with the rebuild, so the rebuild waits for the next save.
    const auto changed = [this](const QVariant&) { rebuildOutdatedCaches(*this); };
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
    // Whether anything of the user's waits to be saved, before the rebuild adds its own changes.
    m_managedObjectContext->processPendingChanges();
    const bool userChangesPending = m_managedObjectContext->hasChanges();
    if (!rebuildOutdatedCaches(*this) || !cacheSettingsComplete() || userChangesPending)
        return;
    // A rebuild that only waited for the next save is lost when the user merely looks and quits, and
    // the next open does it all again (minutes for a large database). So the rebuilt caches and their
    // record go to disk at once, alone: only when no change of the user's is pending (a save now
    // would write it unasked), and only when the record can prevent the next rebuild (a setting that
    // is missing rebuilds on every open anyway). Nothing else is written.
    if (m_isReadOnly || m_isTemporaryURL || !m_storeOutsidePackagePath.isEmpty())
        return;
    // Opening a package that others can change writes nothing into it (a file rewritten here would
    // become this user's); the rebuild goes to disk with the user's own next save.
    if (packageIsChangeableByOthers())
        return;
    if (std::optional<Error> error = save())
        qWarning("CoreDataPackageController: the rebuilt caches of \"%s\" could not be saved: %s",
                 qUtf8Printable(m_url.toLocalFile()), qUtf8Printable(error->localizedDescription()));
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
