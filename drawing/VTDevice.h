#pragma once

#include "foundation/Error.h"

#include <QString>

// Facts about this computer that synchronisation sends to its peers. Every fact has a fallback, so
// that containers and stripped-down systems still answer.
class VTDevice
{
public:
    VTDevice() = delete;

    // Free bytes for the user on the volume holding `path`; 0 with the error set when unreadable.
    [[nodiscard]] static quint64 getFreeSpaceForVolumeWithPath(const QString& path, Error* error = nullptr);
    // A stable identifier of this machine in UUID form. Derived from /etc/machine-id with an
    // application-specific keyed hash (the machine ID itself is never handed out); without a machine
    // ID, a generated one kept in the application support folder.
    [[nodiscard]] static QString getDeviceID();
    // Physical memory in whole megabytes; -1 when unknown.
    [[nodiscard]] static double getSizeOfRAMInMB();
    // Processor clock in whole megahertz; -1 when unknown.
    [[nodiscard]] static double getCPUSpeedInMhz();
    // The hardware model (DMI product name or device-tree model), else kernel and architecture.
    [[nodiscard]] static QString getDeviceTypeIdentifier();
    // The computer's human-readable name (pretty host name, else host name).
    [[nodiscard]] static QString getDeviceName();

    // Tests point the readers at a fake root folder ("" restores "/").
    static void setSystemRootForTesting(const QString& root);
};
