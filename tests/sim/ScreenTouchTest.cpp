// A touch on the screen finds what the picture shows under it: Control Center's switch and the
// dimmed screen above its panel, the switcher's buttons, and the rows of a Settings page.
#include <gtest/gtest.h>

#include <sstream>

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

// Cards and icons are SpringBoard's views: their line touches the point again, where SpringBoard
// finds the view and traces the touch; a button keeps its name. Only a card takes a drag.
TEST_F(ScreenTouchTest, SpringBoardsViewsAnswerWithThePointOrTheButtonsName) {
    start(Gen::switcher, {{"enable", true}}, {"com.example.notes", "com.example.mail"});
    sb::showSwitcher();
    expectTouches({{160, 300, "tap 160 300"}, {300, 550, "tap kill"}});
    expectTouches({{160, 300, "hold 160 300"}, {300, 550, "hold kill"}}, true);
    const std::optional<TouchLine> swiped = touchLineAt(160, 300, false, Drag{0, -150.5});
    ASSERT_TRUE(swiped);
    EXPECT_EQ(swiped->line, "swipe 160 300 0 -150.5");
    EXPECT_TRUE(swiped->onSpringBoard);
    EXPECT_EQ(touchLineAt(10, 10, false, Drag{0, -150}), std::nullopt);

    // Control Center over the switcher takes the touch, by its own line, and no drag.
    sb::showControlCenter();
    const std::optional<TouchLine> ours = touchLineAt(293, 215, false);
    ASSERT_TRUE(ours);
    EXPECT_FALSE(ours->onSpringBoard);
    EXPECT_EQ(touchLineAt(160, 300, false, Drag{0, -150}), std::nullopt);

    sb::hideControlCenter();
    sb::hideSwitcher();
    sb::pressHome();
    const std::vector<sb::Touchable> icons = sb::touchables();
    ASSERT_FALSE(icons.empty());
    const CGRect icon = icons.front().frame;
    std::ostringstream line;
    line << "tap " << icon.origin.x + 5 << " " << icon.origin.y + 5;
    expectTouches({{icon.origin.x + 5, icon.origin.y + 5, line.str().c_str()}});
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
