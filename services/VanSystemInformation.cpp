#include "VanSystemInformation.h"

#include <QStringList>
#include <QtGlobal>

namespace {

bool runningAtLeast(int major, int minor)
{
    return VanSystemInformation::isVersionAtLeast(QString::fromLatin1(qVersion()), major, minor);
}

} // namespace

bool VanSystemInformation::isVersionAtLeast(const QString& version, int major, int minor)
{
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    bool majorOk = false;
    bool minorOk = true;
    const int runningMajor = parts.value(0).toInt(&majorOk);
    const int runningMinor = parts.size() > 1 ? parts.at(1).toInt(&minorOk) : 0;
    if (!majorOk || !minorOk)
        return false;
    return runningMajor > major || (runningMajor == major && runningMinor >= minor);
}

bool VanSystemInformation::RunningOnPantherOrLater()
{
    return runningAtLeast(4, 0);
}

bool VanSystemInformation::RunningOnTigerOrLater()
{
    return runningAtLeast(4, 3);
}

bool VanSystemInformation::RunningOnLeopardOrLater()
{
    return runningAtLeast(4, 5);
}

bool VanSystemInformation::RunningOnSnowLeopardOrLater()
{
    return runningAtLeast(6, 0);
}
