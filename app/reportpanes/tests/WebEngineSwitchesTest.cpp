// The switches the program starts the web engine with, next to the user's own.
#include "reportpanes/WebEngineStartCheck.h"

#include <gtest/gtest.h>

namespace {

// Table-driven checks of how the program merges its own settings with the user's: Chromium
// switches and the Qt Quick backend. One test feeds the merged switches on into the start check.
TEST(WebEngineSwitches, ProgramSwitchesUnlessTheUserSetsThemOtherwise)
{
    // The user's text is trimmed and comes first; a program switch follows when its exact name is
    // absent, whether a value is written with = or a space. So a limit of 4 or 3 stays and 1 is
    // not added.
    const struct
    {
        const char* user;
        const char* started;
    } cases[] = {
        {"", "--renderer-process-limit=1 --no-unsandboxed-zygote"},
        {"  --disable-gpu ", "--disable-gpu --renderer-process-limit=1 --no-unsandboxed-zygote"},
        // The user's own limit wins, and so does a switch that only starts alike.
        {"--renderer-process-limit=4", "--renderer-process-limit=4 --no-unsandboxed-zygote"},
        {"--no-sandbox --renderer-process-limit 3", "--no-sandbox --renderer-process-limit 3 --no-unsandboxed-zygote"},
        {"--renderer-process-limits=2", "--renderer-process-limits=2 --renderer-process-limit=1 --no-unsandboxed-zygote"},
        {"--no-unsandboxed-zygote --renderer-process-limit=2", "--no-unsandboxed-zygote --renderer-process-limit=2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebEngineStartCheck::chromiumFlagsWithProgramSwitches(c.user), QByteArray(c.started)) << c.user;
}

TEST(WebEngineSwitches, TheUsersSandboxSwitchStillCountsForTheStartCheck)
{
    // Both checks differ in the flags alone, so the changed answer shows that --no-sandbox
    // outlives the merge.
    const QByteArray flags = WebEngineStartCheck::chromiumFlagsWithProgramSwitches("--no-sandbox");
    EXPECT_FALSE(WebEngineStartCheck::refusesToStart(0, "", flags, {}));
    EXPECT_TRUE(WebEngineStartCheck::refusesToStart(0, "", WebEngineStartCheck::chromiumFlagsWithProgramSwitches(""), {}));
}

TEST(WebEngineSwitches, WebViewsDrawInSoftwareUnlessTheUserChoseABackend)
{
    // Blanks around a name are dropped, and blanks alone count as no choice.
    const struct
    {
        const char* user;
        const char* used;
    } cases[] = {{"", "software"}, {"  ", "software"}, {"rhi", "rhi"}, {" software ", "software"}};
    for (const auto& c : cases)
        EXPECT_EQ(WebEngineStartCheck::quickBackendForWebViews(c.user), QByteArray(c.used)) << c.user;
}

} // namespace
