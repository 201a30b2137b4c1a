#pragma once

#include <QString>

// Release tests of the running system. Each release brought a platform class; here each test asks
// whether the toolkit running now is at least the release that brought that class's stand-in:
// object controllers (model/view, Qt 4.0), XML nodes (the XML stream reader, 4.3), gradients drawn
// into any device (4.5) and the text facilities of Qt 6 (6.0), which Genorra is built on.
class VanSystemInformation
{
public:
    VanSystemInformation() = delete;

    [[nodiscard]] static bool RunningOnPantherOrLater();
    [[nodiscard]] static bool RunningOnTigerOrLater();
    [[nodiscard]] static bool RunningOnLeopardOrLater();
    [[nodiscard]] static bool RunningOnSnowLeopardOrLater();

    // Whether `version` ("6.4.2") is at least major.minor; an unreadable version is not.
    [[nodiscard]] static bool isVersionAtLeast(const QString& version, int major, int minor);
};
