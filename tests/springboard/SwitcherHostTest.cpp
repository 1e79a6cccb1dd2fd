// The switcher of both generations: its cards, quits by display item and by index, the
// application list, presentation, toggling, dismissal, item taps, media and the container.
#include <gtest/gtest.h>

#include "device/foundation/Foundation.h"
#include "device/uikit/UIKit.h"
#include "host/ClassBuilder.h"
#include "host/FoundationCalls.h"
#include "host/Platform.h"
#include "tests/springboard/HostFixture.h"

namespace springboard_tests {
namespace {
using namespace host::literals;
namespace sb = device::springboard;

// The host's flat display items, kept as the extension keeps them, and what was presented when.
id capturedItems = nil;
IMP previousFlatten = nullptr;
IMP previousPresented = nullptr;
int flattenCount = 0;
int flattenCountAtPresentation = -1;

id captureFlatten(id self, SEL cmd, id layouts) {
    id items = host::callImp<id>(previousFlatten, self, cmd, layouts);
    host::replaceOwned(capturedItems, host::send<id>(items, "copy"_sel));
    ++flattenCount;
    return items;
}

void notePresented(id self, SEL cmd, BOOL animated) {
    flattenCountAtPresentation = flattenCount;
    host::callImp(previousPresented, self, cmd, animated);
}

std::vector<std::string> capturedIdentifiers() {
    std::vector<std::string> identifiers;
    for (id item : device::elementsOf(capturedItems)) {
        identifiers.push_back(device::textOf(host::send<id>(item, "displayIdentifier"_sel)));
    }
    return identifiers;
}

class SwitcherHostTest : public GenerationTest {
  protected:
    void start() {
        bootHost(GetParam());
        if (GetParam() == Gen::switcher) {
            Class controller = objc_getClass("SBAppSwitcherController");
            MSHookMessageEx(controller, "_flattenedArrayOfDisplayItemsFromDisplayLayouts:"_sel,
                            host::imp(captureFlatten), &previousFlatten);
            MSHookMessageEx(controller, "switcherWasPresented:"_sel, host::imp(notePresented),
                            &previousPresented);
        }
    }

    // Quits the application with the generation's own request.
    void quit(const std::string& app) {
        act([&] {
            id controller = sb::switcherController();
            if (GetParam() == Gen::switcher) {
                // The quit flattens anew, which replaces the captured array: hold this one.
                id items = host::send<id>(capturedItems, "retain"_sel);
                for (id item : device::elementsOf(items)) {
                    if (device::textOf(host::send<id>(item, "displayIdentifier"_sel)) != app)
                        continue;
                    host::send(controller, "_quitAppWithDisplayItem:"_sel, item);
                }
                host::send(items, "release"_sel);
            } else {
                const std::vector<std::string> running = sb::runningApps();
                const auto index = static_cast<unsigned long>(
                    std::find(running.begin(), running.end(), app) - running.begin());
                host::send(controller, "_quitAppAtIndex:"_sel, index);
            }
        });
    }

    id uiController() {
        return host::send<id>(objc_getClass("SBUIController"), "sharedInstance"_sel);
    }
    bool uiSaysShowing() { return host::send<BOOL>(uiController(), "isAppSwitcherShowing"_sel); }
    std::vector<std::string> hiddenBy() const {
        std::vector<std::string> ways;
        for (const device::TraceEvent& event : events("switcher-hidden"))
            ways.push_back(event.fields["by"]);
        return ways;
    }
};

class DisplayItemTest : public SwitcherHostTest {};
class SliderTest : public SwitcherHostTest {};

TEST_P(DisplayItemTest, PresentationFlattensWithTheHomeCardFirstAndEveryQuitFlattensAgain) {
    start();
    sb::showSwitcher();
    EXPECT_EQ(capturedIdentifiers(),
              (std::vector<std::string>{device::kSpringBoardBundleId, kMusic, kMaps, kMail}));
    EXPECT_EQ(flattenCountAtPresentation, 1);

    id oldItems = host::send<id>(capturedItems, "retain"_sel);
    act([&] {
        host::send(sb::switcherController(), "_quitAppWithDisplayItem:"_sel,
                   device::elementsOf(oldItems)[2]);
    });
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{kMusic, kMail}));
    EXPECT_EQ(capturedIdentifiers(),
              (std::vector<std::string>{device::kSpringBoardBundleId, kMusic, kMail}));
    ASSERT_EQ(events("app-quit").size(), 1u);
    EXPECT_EQ(events("app-quit")[0].fields,
              (device::Fields{{"app", kMaps}, {"via", "display-item"}, {"index", nullptr}}));

    // The home card, and a card whose application has gone, are not quit.
    act([&] {
        host::send(sb::switcherController(), "_quitAppWithDisplayItem:"_sel,
                   device::elementsOf(oldItems)[0]);
        host::send(sb::switcherController(), "_quitAppWithDisplayItem:"_sel,
                   device::elementsOf(oldItems)[2]);
    });
    host::send(oldItems, "release"_sel);
    EXPECT_EQ(appsIn("quit-ignored"),
              (std::vector<std::string>{device::kSpringBoardBundleId, kMaps}));
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{kMusic, kMail}));
}

TEST_P(SliderTest, ApplicationListIsASnapshotAndQuitsTakeLivePositions) {
    start();
    id list = nil;
    act([&] {
        list = host::send<id>(host::send<id>(sb::switcherController(), "applicationList"_sel),
                              "retain"_sel);
    });
    act([] { host::send(sb::switcherController(), "_quitAppAtIndex:"_sel, 1ul); });
    act([] { host::send(sb::switcherController(), "_quitAppAtIndex:"_sel, 1ul); });
    act([] { host::send(sb::switcherController(), "_quitAppAtIndex:"_sel, 5ul); });

    std::vector<std::string> listed;
    for (id entry : device::elementsOf(list)) listed.push_back(device::textOf(entry));
    host::send(list, "release"_sel);
    EXPECT_EQ(listed, (std::vector<std::string>{kMusic, kMaps, kMail}));
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{kMusic}));
    EXPECT_EQ(appsIn("app-quit"), (std::vector<std::string>{kMaps, kMail}));
    EXPECT_EQ(events("app-quit")[1].fields["index"], 1);
    ASSERT_EQ(events("quit-ignored").size(), 1u);
    EXPECT_EQ(events("quit-ignored")[0].fields["index"], 5);
}

TEST_P(SwitcherHostTest, ToggleShowsAndHidesAndForceDismissClosesOnlyWhatShows) {
    start();
    const SEL ownGetter =
        GetParam() == Gen::switcher ? "_appSwitcherController"_sel : "switcherController"_sel;
    const SEL otherGetter =
        GetParam() == Gen::switcher ? "switcherController"_sel : "_appSwitcherController"_sel;
    EXPECT_EQ(host::send<id>(uiController(), ownGetter), sb::switcherController());
    EXPECT_FALSE(host::responds(uiController(), otherGetter));

    act([&] { host::send(uiController(), "_toggleSwitcher"_sel); });
    EXPECT_TRUE(uiSaysShowing());
    EXPECT_EQ(events("switcher-shown").size(), 1u);
    act([&] { host::send(uiController(), "_toggleSwitcher"_sel); });
    EXPECT_FALSE(uiSaysShowing());

    act([] { host::send(sb::switcherController(), "forceDismissAnimated:"_sel, BOOL{YES}); });
    sb::showSwitcher();
    act([] { host::send(sb::switcherController(), "forceDismissAnimated:"_sel, BOOL{YES}); });
    EXPECT_FALSE(sb::switcherShowing());
    EXPECT_EQ(hiddenBy(), (std::vector<std::string>{"toggle", "force-dismiss"}));
    ASSERT_EQ(events("force-dismiss").size(), 2u);
    EXPECT_EQ(events("force-dismiss")[0].fields,
              (device::Fields{{"animated", true}, {"showing", false}}));
    EXPECT_EQ(events("force-dismiss")[1].fields["showing"], true);
}

TEST_P(SwitcherHostTest, TappingACardSwitchesToItAndClosesTheSwitcher) {
    start();
    sb::showSwitcher();
    sb::tapSwitcherItem(kMail);
    EXPECT_FALSE(sb::switcherShowing());
    EXPECT_EQ(hiddenBy(), (std::vector<std::string>{"item-tap"}));
    EXPECT_EQ(sb::frontApp(), kMail);
    EXPECT_EQ(sb::runningApps().front(), kMail);
}

TEST_P(SwitcherHostTest, QuittingTheFrontAppChangesTheFrontOnlyWhenTheSwitcherCloses) {
    start();
    sb::showSwitcher();
    const std::size_t frontChanges = events("front-app").size();
    quit(kMusic);
    EXPECT_EQ(sb::frontApp(), std::nullopt);
    EXPECT_EQ(events("front-app").size(), frontChanges);
    sb::hideSwitcher();
    EXPECT_EQ(appsIn("front-app").back(), "none");
    EXPECT_EQ(events("front-app").size(), frontChanges + 1);
}

TEST_P(SwitcherHostTest, QuittingTheNowPlayingAppStopsItsMedia) {
    start();
    id media = host::send<id>(objc_getClass("SBMediaController"), "sharedInstance"_sel);
    auto nowPlaying = [&] {
        std::string app;
        act([&] {
            app = device::textOf(host::send<id>(host::send<id>(media, "nowPlayingApplication"_sel),
                                                "bundleIdentifier"_sel));
        });
        return app;
    };
    sb::playMedia(kMaps);
    EXPECT_TRUE(host::send<BOOL>(media, "isPlaying"_sel));
    sb::stopMedia();
    EXPECT_FALSE(host::send<BOOL>(media, "isPlaying"_sel));
    EXPECT_EQ(nowPlaying(), kMaps);  // paused, still the now-playing application

    sb::playMedia(kMaps);
    sb::showSwitcher();
    quit(kMaps);
    EXPECT_FALSE(host::send<BOOL>(media, "isPlaying"_sel));
    EXPECT_EQ(nowPlaying(), "");
    const auto media_events = events("media");
    ASSERT_EQ(media_events.size(), 4u);
    EXPECT_EQ(media_events.back().fields, (device::Fields{{"app", kMaps}, {"playing", false}}));
}

TEST_P(SwitcherHostTest, ContainerViewKeepsThePortraitScreenSizeInEveryOrientation) {
    profile.screenWidth = 667;  // given the landscape way round
    profile.screenHeight = 375;
    start();
    auto containerFrame = [] {
        id controller = sb::switcherController();
        Ivar ivar = class_getInstanceVariable(object_getClass(controller), "_containerView");
        id view =
            *reinterpret_cast<id*>(reinterpret_cast<char*>(controller) + ivar_getOffset(ivar));
        return host::send<CGRect>(view, "frame"_sel);
    };
    for (long orientation : {1L, 3L, 4L}) {
        sb::setOrientation(orientation);
        const CGRect frame = containerFrame();
        EXPECT_EQ(device::statusBarOrientation(), orientation);
        EXPECT_EQ(frame.size.width, 375) << orientation;
        EXPECT_EQ(frame.size.height, 667) << orientation;
    }
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, SwitcherHostTest,
                         ::testing::Values(Gen::switcher, Gen::slider), generationName);
INSTANTIATE_TEST_SUITE_P(SwitcherGeneration, DisplayItemTest, ::testing::Values(Gen::switcher),
                         generationName);
INSTANTIATE_TEST_SUITE_P(SliderGeneration, SliderTest, ::testing::Values(Gen::slider),
                         generationName);

}  // namespace
}  // namespace springboard_tests
