#pragma once

#include "sync/SyncOrganizerDeviceInfo.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

// One database package known on this computer, as its metadata described it when the list was built.
class SyncOrganizerDatabaseInfo
{
public:
    QString name;
    QUrl databaseURL;
    QVariant sizeInBytes; // invalid when unknown
    QString globalDatabaseID;
    QString identifier;
    QVariant modelVersion;
    SyncOrganizerDeviceInfoPtr syncedServerDevice;

    [[nodiscard]] const QList<SyncOrganizerDeviceInfoPtr>& syncedClientDevices() const { return m_syncedClientDevices; }
    void addClientDeviceInfo(SyncOrganizerDeviceInfoPtr device) { m_syncedClientDevices.append(std::move(device)); }
    [[nodiscard]] QString databaseURLAsReadablePath() const;
    // Whether a copy with this identifier (on another device) is linked with this database.
    [[nodiscard]] bool isDatabaseLinkedWithLocalDatabaseID(const QString& identifier) const;
    [[nodiscard]] QString description() const;

private:
    QList<SyncOrganizerDeviceInfoPtr> m_syncedClientDevices;
};
