/*
 * Builds and searches the list of databases that sync can offer. A load empties m_databases, asks
 * the file list for the remembered packages and makes an info per package with its URL, name,
 * store size and metadata identifiers. The lookups then scan that list in memory, so they answer
 * from the state of the last load and find nothing before the first one. Adding a path or URL goes
 * through the file list first, then reloads, then refreshes the server window.
 */
#include "sync/SyncDatabasesOrganizerMac.h"

#include "sync/SyncOrganizer.h"

#include "model/CoreDataPackageController.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// Works on the text of the path: "/a/b/../c/" becomes "/a/c". Symbolic links are not resolved, so
// two routes to one folder stay different.
QString cleanPath(const QUrl& url)
{
    QString path = QDir::cleanPath(url.toLocalFile());
    return path;
}

} // namespace

SyncDatabasesOrganizerMac::SyncDatabasesOrganizerMac() = default;

void SyncDatabasesOrganizerMac::loadAvailableDatabases()
{
    // addAvailable_Mac_Databases appends without looking for duplicates, so the list must be empty
    // before it runs.
    m_databases.clear();
    addAvailable_Mac_Databases();
}

// Expects a freshly made info: the server device is replaced or reset, but client devices are
// added one by one. Without a controller the info is left as it came.
void SyncDatabasesOrganizerMac::addMetadataInfos(const QUrl& url, SyncOrganizerDatabaseInfo& info)
{
    CoreDataPackageController* controller = CoreDataPackageController::getOrCreatePackageControllerForURL(url);
    if (!controller)
        return;
    info.identifier = controller->metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey).toString();
    info.modelVersion = controller->metadataValueForKey(coreDataPackageController_MetadataDatabaseVersion);
    info.globalDatabaseID = controller->metadataValueForKey(coreDataPackageController_MetadataSyncGlobalDatabaseIDKey).toString();
    const QVariant serverDatabase = controller->metadataValueForKey(coreDataPackageController_MetadataSyncServerDatabaseIDKey);
    const QVariant serverDevice = controller->metadataValueForKey(coreDataPackageController_MetadataSyncServerDeviceIDKey);
    const QVariant serverName = controller->metadataValueForKey(coreDataPackageController_MetadataSyncServerNameKey);
    // Both IDs must be present and non-empty before a server counts as synced. The name is not
    // tested, so a server without one still gets a device, with an empty name.
    if (serverDatabase.isValid() && serverDevice.isValid() && !serverDatabase.toString().isEmpty()
        && !serverDevice.toString().isEmpty()) {
        auto device = std::make_shared<SyncOrganizerDeviceInfo>();
        device->isServer = true;
        device->databaseIDOnDevice = serverDatabase.toString();
        device->deviceID = serverDevice.toString();
        device->deviceName = serverName.toString();
        info.syncedServerDevice = device;
    } else {
        info.syncedServerDevice.reset();
    }
    for (const QVariant& entry : controller->metadataValueForKey(coreDataPackageController_MetadataSyncClientsKey).toList()) {
        const QVariantMap client = entry.toMap();
        auto device = std::make_shared<SyncOrganizerDeviceInfo>();
        device->databaseIDOnDevice = client.value(coreDataPackageController_MetadataSyncClientDatabaseIDKey).toString();
        device->deviceID = client.value(coreDataPackageController_MetadataSyncClientDeviceIDKey).toString();
        device->deviceName = client.value(coreDataPackageController_MetadataSyncClientDisplayNameKey).toString();
        info.addClientDeviceInfo(device);
    }
    CoreDataPackageController::removePackageController(controller);
}

void SyncDatabasesOrganizerMac::addAvailable_Mac_Databases()
{
    const QList<QUrl> urls = m_macFileListManager.databasesURLs();
    for (const QUrl& url : urls) {
        auto info = std::make_shared<SyncOrganizerDatabaseInfo>();
        info->databaseURL = url;
        const QUrl store = CoreDataPackageController::databaseURLForPackageURL(url);
        if (store.isLocalFile()) {
            const QFileInfo storeInfo(store.toLocalFile());
            // A missing store is logged, but the package stays in the list with its size left at
            // the initial value.
            if (storeInfo.exists())
                info->sizeInBytes = storeInfo.size();
            else
                qWarning().noquote() << "Error:" << store.toLocalFile() << "does not exist";
        }
        // Cuts at the last dot, so "Family.v2.gnrpkg" is shown as "Family.v2".
        info->name = QFileInfo(url.toLocalFile()).completeBaseName();
        if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer())
            organizer->addMetadataInfosFor(url, *info);
        else
            addMetadataInfos(url, *info);
        m_databases.append(info);
    }
}

QUrl SyncDatabasesOrganizerMac::getStandardDatabasesURL() const
{
    return QUrl::fromLocalFile(QStringLiteral("/"));
}

// Both sides are cleaned before comparing, so a trailing slash or a ".." in either URL does not
// prevent a match.
SyncOrganizerDatabaseInfoPtr SyncDatabasesOrganizerMac::dbInfoAtURL(const QUrl& url) const
{
    if (url.isEmpty())
        return nullptr;
    const QString path = cleanPath(url);
    for (const SyncOrganizerDatabaseInfoPtr& info : m_databases) {
        if (cleanPath(info->databaseURL) == path)
            return info;
    }
    return nullptr;
}

// If several packages carry the same identifier, the one remembered first wins. The empty check
// keeps packages without an identifier from matching an empty request.
SyncOrganizerDatabaseInfoPtr SyncDatabasesOrganizerMac::dbInfoForDeviceDatabaseID(const QString& identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    for (const SyncOrganizerDatabaseInfoPtr& info : m_databases) {
        if (info->identifier == identifier)
            return info;
    }
    return nullptr;
}

// Looks for the ID a database has on its server, not its own. Databases without a synced server
// are passed over.
SyncOrganizerDatabaseInfoPtr SyncDatabasesOrganizerMac::dbInfoForServerDatabaseID(const QString& identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    for (const SyncOrganizerDatabaseInfoPtr& info : m_databases) {
        if (info->syncedServerDevice && info->syncedServerDevice->databaseIDOnDevice == identifier)
            return info;
    }
    return nullptr;
}

// Returns a list because several local packages may share one global ID; they come in the order of
// m_databases.
QList<SyncOrganizerDatabaseInfoPtr> SyncDatabasesOrganizerMac::dbInfoForGlobalDatabaseID(const QString& globalID) const
{
    QList<SyncOrganizerDatabaseInfoPtr> result;
    if (globalID.isEmpty())
        return result;
    for (const SyncOrganizerDatabaseInfoPtr& info : m_databases) {
        if (info->globalDatabaseID == globalID)
            result.append(info);
    }
    return result;
}

// Empty both for an unknown URL and for a listed package without an identifier.
QString SyncDatabasesOrganizerMac::deviceDependentDatabaseIDAtURL(const QUrl& url) const
{
    const SyncOrganizerDatabaseInfoPtr info = dbInfoAtURL(url);
    return info ? info->identifier : QString();
}

QString SyncDatabasesOrganizerMac::globalDatabaseIDAtURL(const QUrl& url) const
{
    const SyncOrganizerDatabaseInfoPtr info = dbInfoAtURL(url);
    return info ? info->globalDatabaseID : QString();
}

// The reload runs even if the file list refuses the path or already has it. It makes new info
// objects, so pointers obtained earlier no longer belong to the list.
void SyncDatabasesOrganizerMac::addPathForSyncDatabaseManager(const QString& path)
{
    m_macFileListManager.addFileRefWithPath(path);
    loadAvailableDatabases();
    updateAvailableDatabasesGUI();
}

void SyncDatabasesOrganizerMac::addURLForSyncDatabaseManager(const QUrl& url)
{
    m_macFileListManager.addFileRefWithNSURL(url);
    loadAvailableDatabases();
    updateAvailableDatabasesGUI();
}

// Does nothing while there is no organizer or no delegate, so databases can be added before the
// window exists.
void SyncDatabasesOrganizerMac::updateAvailableDatabasesGUI()
{
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer()) {
        if (SyncServiceServerDelegate* window = organizer->serviceServerDelegate())
            window->updateDatabasesList();
    }
}
