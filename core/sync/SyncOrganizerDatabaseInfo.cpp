/*
 * Puts a database and its linked devices into one-line texts and tells whether an ID belongs to a
 * copy the database is linked with. The database's text embeds that of its server device, while
 * client devices count only in the link test.
 */
#include "sync/SyncOrganizerDatabaseInfo.h"

QString SyncOrganizerDeviceInfo::description() const
{
    // One call fills all four places, so a marker such as %2 inside a device name stays as it is.
    return QStringLiteral("%1: %2; DeviceID: %3; DatabaseID: %4;")
        .arg(isServer ? QStringLiteral("Server") : QStringLiteral("Client"), deviceName, deviceID, databaseIDOnDevice);
}

QString SyncOrganizerDatabaseInfo::databaseURLAsReadablePath() const
{
    return databaseURL.isEmpty() ? QString() : databaseURL.toLocalFile();
}

bool SyncOrganizerDatabaseInfo::isDatabaseLinkedWithLocalDatabaseID(const QString& databaseID) const
{
    // An empty ID must match nothing: a linked device without a database ID would otherwise
    // compare equal to it.
    if (databaseID.isEmpty())
        return false;
    if (syncedServerDevice && syncedServerDevice->databaseIDOnDevice == databaseID)
        return true;
    for (const SyncOrganizerDeviceInfoPtr& client : m_syncedClientDevices) {
        if (client && client->databaseIDOnDevice == databaseID)
            return true;
    }
    return false;
}

QString SyncOrganizerDatabaseInfo::description() const
{
    return QStringLiteral("Name: \"%1\"; modelVersion: %2; id: %3; url: %4; size: %5 Bytes; server: [%6]; globalDatabaseID: %7")
        .arg(name, modelVersion.toString(), identifier, databaseURL.toString())
        .arg(sizeInBytes.toLongLong())
        .arg(syncedServerDevice ? syncedServerDevice->description() : QString(), globalDatabaseID);
}
