// A touch on the screen finds what the picture shows under it: Control Center's switch and the
// dimmed screen above its panel, the switcher's buttons, and the rows of a Settings page.
#include <gtest/gtest.h>

#include "device/settings/SettingsApp.h"
#include "device/springboard/SpringBoard.h"
#include "tests/support/SwitcherFixture.h"
#include "tools/sim/ScreenTouch.h"

namespace sim {
namespace {
namespace sb = device::springboard;
using testing_support::Gen;

struct Touch {
    double x;
    double y;
    const char* line;  // nullptr: nothing to touch there
};

class ScreenTouchTest : public testing_support::SwitcherTest {
  protected:
    void expectTouches(const std::vector<Touch>& touches, bool hold = false) {
        for (const Touch& touch : touches) {
            const std::optional<TouchLine> found = touchLineAt(touch.x, touch.y, hold);
            if (touch.line == nullptr) {
                EXPECT_EQ(found ? found->line : "nothing", "nothing")
                    << "at " << touch.x << ", " << touch.y;
            } else {
                EXPECT_EQ(found ? found->line : "nothing", touch.line)
                    << "at " << touch.x << ", " << touch.y;
            }
        }
    }
};

// Portrait: the panel starts 404 points above the bottom (at 164); our switch is the sixth of
// the row, 46 points across, centred at 293.3, 215.
TEST_F(ScreenTouchTest, ControlCenterAnswersAtOurSwitchAndAboveItsPanel) {
    start(Gen::switcher, {{"enable", false}});
    sb::showControlCenter();
    expectTouches({{293, 215, "switch tap"},
                   {270.5, 215, "switch tap"},
                   {270, 215, nullptr},
                   {316.2, 215, "switch tap"},
                   {316.5, 215, nullptr},
                   {293, 191.5, nullptr},
                   {240, 215, nullptr},  // Control Center's own rotation lock
                   {160, 163.9, "controlcenter hide"},
                   {160, 164, nullptr}});
    expectTouches({{293, 215, "switch hold"}}, true);
    // Landscape: the row takes the left half; the panel starts 262 points above the bottom.
    sb::setOrientation(3);
    expectTouches({{260, 109, "switch tap"},
                   {300, 57.9, "controlcenter hide"},
                   {300, 58, nullptr},
                   {400, 109, nullptr}});
}

TEST_F(ScreenTouchTest, TheSwitchersButtonsAnswerByTheirViews) {
    start(Gen::switcher, {{"enable", true}});
    sb::showSwitcher();
    expectTouches({{300, 550, "tap kill"}, {290, 550, nullptr}, {10, 10, nullptr}});
    expectTouches({{300, 550, "hold kill"}}, true);
}

TEST_F(ScreenTouchTest, SettingsRowsAnswerWithTheLineOfTheirCell) {
    start(Gen::switcher, {}, {"com.example.mail"});
    device::settings::openSettings("Ferrowick");
    // The first group's header is 55 points tall, its row 44: the row spans 119 to 163.
    expectTouches({{160, 141, "settings toggle enable"},
                   {160, 118.9, nullptr},
                   {160, 119, "settings toggle enable"},
                   {160, 162.9, "settings toggle enable"},
                   {160, 163, nullptr},
                   {160, 240, "settings link \"Kept applications\""},
                   {40, 42, "settings back"},
                   {160, 100, nullptr}});
    device::settings::settingsLink("Kept applications");
    expectTouches({{160, 141, "settings keep com.example.mail on"}});
    device::settings::settingsKeep("com.example.mail", true);
    expectTouches({{160, 141, "settings keep com.example.mail off"}});
}

TEST_F(ScreenTouchTest, ATextCellAsksForItsText) {
    start(Gen::switcher, {});
    device::settings::openSettings("Ferrowick");
    device::settings::settingsScroll(5);
    const std::optional<device::screen::SettingsPage> page = device::settings::settingsPage();
    ASSERT_TRUE(page);
    // Scrolled to its end, the last row (the URL) ends above its group's footer of two lines
    // (44 points) and the page's bottom margin (35).
    const std::optional<TouchLine> found = touchLineAt(160, 568 - 35 - 44 - 22, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->line, "settings type urlScheme");
    EXPECT_TRUE(found->needsText);
}

}  // namespace
}  // namespace sim
