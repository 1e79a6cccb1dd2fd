// The scenario forms of Settings, Control Center and touches on the screen, as `run` reads them:
// each form runs through to what the device did, and each bad line stops the scenario with
// what is wrong.
#include <gtest/gtest.h>

#include "tests/support/SimProcess.h"

namespace sim {
namespace {
using testing_support::runSim;
using testing_support::SimResult;

TEST(SettingsScenarioTest, EachFormRunsThroughToWhatTheDeviceDid) {
    const SimResult result = runSim({"run", "-"}, R"(app install com.example.mail Mail
app launch com.example.mail
settings open
tap 160 410
expect settings Ferrowick
tap 160 141
expect setting enable true
settings type btnWidth 4
expect setting btnWidth "4"
settings scroll down
settings scroll up
settings link "Kept applications"
settings keep com.example.mail on
expect setting com.example.mail true
tap 40 42
settings back
expect settings Settings
controlcenter show
expect controlcenter shown
hold 293 215
expect opened prefs:root=Ferrowick
expect settings Ferrowick
controlcenter show
app home
expect controlcenter hidden
)");
    EXPECT_EQ(result.code, 0) << result.err;
}

TEST(SettingsScenarioTest, ABadLineNamesWhatIsWrong) {
    const struct {
        const char* lines;
        const char* error;
    } cases[] = {
        {"settings toggle enable\n", "stdin:1: Settings is not in front: settings open brings it"},
        {"settings open Elsewhere\n", "stdin:1: Settings lists no entry \"Elsewhere\""},
        {"settings open\nsettings back\n", "stdin:2: Settings shows its first page: no way back"},
        {"settings open Ferrowick\nsettings type btnHeight x1\n",
         "stdin:2: the cell of \"btnHeight\" has the number keyboard"},
        {"settings open Ferrowick\nsettings keep com.example.mail on\n",
         "stdin:2: Settings shows no application list"},
        {"settings open Ferrowick\nsettings link \"Kept applications\"\nsettings keep x maybe\n",
         "stdin:3: \"maybe\" is not one of on, off"},
        {"settings open Ferrowick\nsettings scroll down\nsettings scroll down\ntap 160 467\n",
         "stdin:4: a text cell is there: settings type urlScheme TEXT types into it"},
        {"tap 10 10\n", "stdin:1: nothing to touch there"},
        {"tap 10 ten\n", "stdin:1: \"ten\" is no number"},
    };
    for (const auto& bad : cases) {
        const SimResult result = runSim({"run", "-"}, bad.lines);
        EXPECT_EQ(result.code, 2) << bad.lines;
        EXPECT_TRUE(result.err.starts_with(bad.error)) << bad.lines << "\n" << result.err;
    }
}

}  // namespace
}  // namespace sim
