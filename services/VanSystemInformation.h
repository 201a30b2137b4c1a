#pragma once

// Release tests of the running system. Every release they name is older than any system Genorra
// runs on, so each answers true.
class VanSystemInformation
{
public:
    VanSystemInformation() = delete;

    [[nodiscard]] static bool RunningOnPantherOrLater() { return true; }
    [[nodiscard]] static bool RunningOnTigerOrLater() { return true; }
    [[nodiscard]] static bool RunningOnLeopardOrLater() { return true; }
    [[nodiscard]] static bool RunningOnSnowLeopardOrLater() { return true; }
};
