#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Disc burning through xorriso: the drives it can write to and the arguments of one burn. The
// program is always run with an argument list, never through a shell.
namespace DiscBurning {

struct Drive
{
    QString address; // what xorriso takes after -outdev ("/dev/sr0", "stdio:/path/image.iso")
    QString title;   // vendor and model, for the list
};

[[nodiscard]] QString program(); // "xorriso"

// The lines of "xorriso -devices" as drives.
[[nodiscard]] QList<Drive> drivesFromDevicesOutput(const QString& output);
// Runs "xorriso -devices"; tests answer through the lister instead.
[[nodiscard]] QList<Drive> availableDrives();
using DriveLister = std::function<QList<Drive>()>;
void setDriveListerForTesting(DriveLister lister);

// At most 32 characters, the limit of a disc's volume id.
[[nodiscard]] QString volumeIdForName(const QString& name);
// Writes the folder as "/HTML" on the disc, with Rock Ridge and Joliet names.
[[nodiscard]] QStringList burnArguments(const QString& driveAddress, const QString& volumeName, const QString& htmlFolder);
// The percentage of a progress line ("xorriso : UPDATE : Writing: ... 42.5% ..."), if it has one.
[[nodiscard]] std::optional<double> progressFromLine(const QString& line);

} // namespace DiscBurning
