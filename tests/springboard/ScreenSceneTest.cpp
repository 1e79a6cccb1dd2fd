// What the device reports its screen shows, and the picture of it as PNG bytes or a file.
#include <gtest/gtest.h>

#include "device/Screen.h"
#include "device/springboard/SpringBoard.h"
#include "tests/support/SwitcherFixture.h"
#include "tests/uikit/UIKitFixture.h"

namespace {
using testing_support::Gen;
namespace sb = device::springboard;

class ScreenSceneTest : public testing_support::SwitcherTest,
                        public ::testing::WithParamInterface<Gen> {};

std::vector<std::string> bundleIds(const std::vector<device::screen::App>& apps) {
    std::vector<std::string> ids;
    for (const device::screen::App& app : apps) ids.push_back(app.bundleId);
    return ids;
}

// The pixel size that a PNG's header gives.
std::pair<int, int> pngSize(const std::vector<unsigned char>& png) {
    auto word = [&](std::size_t at) {
        return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    return {word(16), word(20)};
}

TEST_P(ScreenSceneTest, TheSceneFollowsWhatTheDeviceShows) {
    start(GetParam(), {{"enable", true}}, {"com.a", "com.b"});
    device::screen::Scene scene = device::currentScene();
    EXPECT_EQ(scene.generation, GetParam() == Gen::switcher ? device::screen::Generation::switcher
                                                            : device::screen::Generation::slider);
    EXPECT_EQ(scene.recentContacts.empty(), GetParam() == Gen::slider);
    ASSERT_TRUE(scene.front);
    EXPECT_EQ(scene.front->bundleId, "com.b");
    EXPECT_EQ(bundleIds(scene.running), (std::vector<std::string>{"com.b", "com.a"}));
    EXPECT_FALSE(scene.switcherShowing);

    act([] { sb::showSwitcher(); });
    scene = device::currentScene();
    EXPECT_TRUE(scene.switcherShowing);
    ASSERT_EQ(scene.buttons.size(), 1u);
    EXPECT_EQ(scene.buttons[0].frame.x, 291);
    EXPECT_EQ(scene.buttons[0].frame.y, 537);
    EXPECT_TRUE(scene.buttons[0].image.has_value());

    // The container view is the switcher's: its buttons are not on screen once it has closed.
    act([] { sb::hideSwitcher(); });
    act([] { sb::lock(); });
    scene = device::currentScene();
    EXPECT_TRUE(scene.buttons.empty());
    EXPECT_TRUE(scene.locked);
    EXPECT_FALSE(scene.alert);
}

TEST_P(ScreenSceneTest, ControlCenterShowsTheSwitchWithItsState) {
    start(GetParam(), {{"enable", true}});
    act([] { sb::showControlCenter(); });
    device::screen::Scene scene = device::currentScene();
    EXPECT_TRUE(scene.controlCenterShowing);
    ASSERT_EQ(scene.switches.size(), 1u);
    EXPECT_EQ(scene.switches[0].title, "Ferrowick");
    EXPECT_EQ(scene.switches[0].state, 1);
    // The glyph the bundle ships for the screen's scale, and the scale its name gives.
    ASSERT_TRUE(scene.switches[0].glyph);
    EXPECT_EQ(scene.switches[0].glyph->scale, 2);
    writeDeviceFile("/Library/Switches/Ferrowick.bundle/glyph@2x.png",
                    uikit_test::solidPng(58, 58, 0, 0, 0, 1));
    scene = device::currentScene();
    ASSERT_TRUE(scene.switches[0].glyph);
    EXPECT_EQ(scene.switches[0].glyph->pixelWidth, 58);
    EXPECT_EQ(scene.switches[0].glyph->scale, 2);
}

TEST_P(ScreenSceneTest, TheScreenshotIsAPngAtTwiceThePointSizeAsTheUserSeesIt) {
    start(GetParam(), {});
    std::string error;
    std::optional<std::vector<unsigned char>> png = device::screenshotPng(&error);
    ASSERT_TRUE(png) << error;
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
    EXPECT_EQ(pngSize(*png), std::make_pair(640, 1136));

    act([] { sb::setOrientation(3); });
    png = device::screenshotPng(&error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(pngSize(*png), std::make_pair(1136, 640));
}

TEST_P(ScreenSceneTest, AScreenshotThatCannotBeWrittenIsReportedWithItsPath) {
    start(GetParam(), {});
    std::string error;
    EXPECT_FALSE(device::writeScreenshot(root / "no-such-folder" / "p.png", &error));
    EXPECT_NE(error.find("no-such-folder/p.png"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Generations, ScreenSceneTest,
                         ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return testing_support::name(info.param); });

}  // namespace
