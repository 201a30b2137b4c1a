#pragma once

#include <QString>

#include <memory>

// One device linked with a database: the server copy it syncs with, or one of its client copies.
class SyncOrganizerDeviceInfo
{
public:
    bool isServer = false;
    QString deviceID;
    QString deviceName;
    QString databaseIDOnDevice;

    [[nodiscard]] QString description() const;
};

using SyncOrganizerDeviceInfoPtr = std::shared_ptr<SyncOrganizerDeviceInfo>;
