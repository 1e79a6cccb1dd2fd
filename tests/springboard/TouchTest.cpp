// Touching the screen: cards, home-screen and dock icons found where SpringBoard laid them, in
// both generations and orientations; a tap opens or launches, a swipe up quits one application,
// and every touch is in the trace.
#include <stdexcept>

#include "device/Screen.h"
#include "host/UIKitCalls.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;

CGPoint centreOf(const CGRect& frame) {
    return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

class TouchTest : public SwitcherTest, public ::testing::WithParamInterface<Gen> {
  protected:
    // The centre of the touchable view of that kind and application.
    CGPoint centreOfView(const std::string& view, const std::string& app) {
        for (const sb::Touchable& touchable : sb::touchables()) {
            if (touchable.view == view && touchable.app == app) return centreOf(touchable.frame);
        }
        ADD_FAILURE() << "no " << view << " for " << app << " on the screen";
        return {-1, -1};
    }

    device::Fields lastTouch() const {
        const auto touches = events("touch");
        return touches.empty() ? device::Fields{} : touches.back().fields;
    }
};

TEST_P(TouchTest, ATappedCardOpensItsApplicationThroughTheItemTap) {
    start(GetParam(), {{"enable", true}}, {"com.a", "com.b"});
    sb::pressHome();
    sb::showSwitcher();
    ASSERT_EQ(buttons().size(), 1u);
    const CGPoint card = centreOfView("card", "com.b");
    EXPECT_EQ(sb::touchableAt(card), "card com.b");
    EXPECT_EQ(sb::tapAt(card), "card com.b");
    EXPECT_EQ(
        lastTouch(),
        (device::Fields{
            {"gesture", "tap"}, {"x", card.x}, {"y", card.y}, {"view", "card"}, {"app", "com.b"}}));
    // The extension's item-tap hook ran first: the buttons went with the tap.
    EXPECT_TRUE(buttons().empty());
    EXPECT_EQ(events("button-removed").size(), 1u);
    ASSERT_FALSE(events("switcher-hidden").empty());
    EXPECT_EQ(events("switcher-hidden").back().fields["by"], "item-tap");
    EXPECT_EQ(sb::frontApp(), "com.b");

    // The home card leads home.
    sb::showSwitcher();
    sb::tapAt(centreOfView("home-card", device::kSpringBoardBundleId));
    EXPECT_FALSE(sb::switcherShowing());
    EXPECT_EQ(sb::frontApp(), std::nullopt);
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{"com.b", "com.a"}));
}

// A swipe quits when it moves up 40 points or more, and more up than sideways.
TEST_P(TouchTest, ACardSwipedUpQuitsOnlyItsApplication) {
    start(GetParam(), {}, {"com.a", "com.b", "com.c"});
    sb::showSwitcher();
    const CGPoint card = centreOfView("card", "com.c");
    struct Refused {
        CGPoint by;
        const char* what;
    };
    for (const Refused& refused :
         {Refused{{0, -39.9}, "just short"}, Refused{{0, 120}, "downwards"},
          Refused{{-50, -45}, "more sideways than up"}}) {
        EXPECT_THROW(sb::swipeAt(card, refused.by), std::invalid_argument) << refused.what;
    }
    EXPECT_TRUE(events("touch").empty());
    EXPECT_THROW(sb::swipeAt(centreOfView("home-card", device::kSpringBoardBundleId), {0, -100}),
                 std::invalid_argument);
    EXPECT_EQ(sb::runningApps().size(), 3u);

    EXPECT_EQ(sb::swipeAt(card, {0, -sb::kSwipeToQuit}), "card com.c");
    EXPECT_EQ(lastTouch()["gesture"], "swipe");
    EXPECT_EQ(quitSinceLastLook(), (std::vector<std::string>{"com.c"}));
    EXPECT_EQ(events("app-quit").back().fields["via"], "swipe");
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{"com.b", "com.a"}));
    EXPECT_TRUE(sb::switcherShowing());
    // The cards close up: the one under the point now is the next application's.
    EXPECT_EQ(sb::touchableAt(card), "card com.b");
}

TEST_P(TouchTest, ATappedIconLaunchesItsApplication) {
    start(GetParam(), {}, {"com.a", "com.b", "com.c", "com.d", "com.e"});
    sb::pressHome();
    const std::vector<device::InstalledApp> installed = sb::installedApps();
    ASSERT_GT(installed.size(), 4u);
    // The dock holds the first four installed; the fifth is the page's first icon.
    const std::string inDock = installed[1].bundleId;
    const std::string onPage = installed[4].bundleId;
    sb::tapAt(centreOfView("icon", onPage));
    EXPECT_EQ(lastTouch()["view"], "icon");
    EXPECT_EQ(sb::frontApp(), onPage);
    sb::pressHome();
    sb::tapAt(centreOfView("dock-icon", inDock));
    EXPECT_EQ(lastTouch()["view"], "dock-icon");
    EXPECT_EQ(sb::frontApp(), inDock);
    EXPECT_EQ(events("app-launched").back().fields["app"], inDock);
}

// What the screen does not offer is not touched: the space between icons, an application in
// front, the locked device, a hold anywhere but on a button.
TEST_P(TouchTest, NothingIsTouchedWhereTheScreenShowsNothingToTouch) {
    start(GetParam(), {{"enable", true}}, {"com.a"});
    sb::pressHome();
    EXPECT_THROW(sb::tapAt({1, 300}), std::invalid_argument);
    const CGPoint dockIcon = centreOfView("dock-icon", sb::installedApps()[0].bundleId);
    EXPECT_THROW(sb::holdAt(dockIcon), std::invalid_argument);
    sb::lock();
    EXPECT_EQ(sb::touchableAt(dockIcon), std::nullopt);
    EXPECT_TRUE(sb::touchables().empty());
    sb::unlock();
    sb::launchApp("com.a");
    EXPECT_THROW(sb::tapAt(dockIcon), std::invalid_argument);
    EXPECT_TRUE(events("touch").empty());
}

// Turned to landscape, the cards are laid for the screen as it is held, and the kill button is
// found in its corner.
TEST_P(TouchTest, TouchesFollowTheScreenAsItIsHeld) {
    start(GetParam(), {{"enable", true}}, {"com.a"});
    sb::showSwitcher();
    sb::setOrientation(host::kUIInterfaceOrientationLandscapeLeft);
    const CGPoint card = centreOfView("card", "com.a");
    EXPECT_GT(card.x, 320);  // only in a screen 568 points wide
    EXPECT_EQ(sb::holdAt({539 + 14, 289 + 15}), "kill");
    EXPECT_EQ(lastTouch()["view"], "kill");
    // Shown afresh in landscape, the button is laid for the screen as it is held and found
    // there too.
    sb::hideSwitcher();
    sb::showSwitcher();
    EXPECT_EQ(sb::touchableAt({539 + 14, 289 + 15}), "kill");
    EXPECT_EQ(sb::tapAt(card), "card com.a");
    EXPECT_EQ(sb::frontApp(), "com.a");
}

// A profile may give the screen the landscape way round: SpringBoard and the picture both take
// it in portrait, so a touch lands on what is drawn under it.
TEST_P(TouchTest, AScreenGivenSidewaysIsDrawnAndTouchedInPortrait) {
    profile.screenWidth = 568;
    profile.screenHeight = 320;
    start(GetParam(), {{"enable", true}}, {"com.a"});
    sb::showSwitcher();
    const device::screen::Scene scene = device::currentScene();
    EXPECT_EQ(scene.width, 320);
    EXPECT_EQ(scene.height, 568);
    ASSERT_EQ(scene.buttons.size(), 1u);
    EXPECT_EQ(sb::touchableAt({scene.buttons[0].frame.x + 14, scene.buttons[0].frame.y + 15}),
              "kill");
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, TouchTest, ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

}  // namespace
