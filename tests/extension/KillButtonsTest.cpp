// The kill buttons as the presentation places them: geometry, masks, artwork, long-press
// recognisers, Hidebutton, and clearing.
#include "device/Screen.h"
#include "device/runtime/RootObject.h"
#include "host/Message.h"
#include "host/UIKitCalls.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
using namespace host::literals;
namespace sb = device::springboard;

struct Placed {
    std::string kind;
    double x, y, w, h;
    unsigned long mask;
    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << p.kind << "@" << p.x << "," << p.y << "," << p.w << "x" << p.h << " mask "
               << p.mask;
}

struct GeometryCase {
    const char* name;
    long orientation;
    Settings settings;
    std::vector<Placed> expected;
};

const GeometryCase kGeometry[] = {
    {"PortraitRightWithOffsets",
     1,
     {{"btnWidth", 10LL}, {"btnHeight", 20LL}},
     {{"kill", 281, 517, 29, 31, 9}}},
    {"PortraitLeftNegativeOffset",
     1,
     {{"Left", true}, {"btnWidth", -15.0}},
     {{"kill", -15, 537, 29, 31, 12}}},
    {"RealOffsets", 1, {{"btnWidth", 2.5}, {"btnHeight", "12"}}, {{"kill", 288.5, 525, 29, 31, 9}}},
    {"LandscapeRightLeftCorner", 3, {{"Left", true}}, {{"kill", 0, 289, 29, 31, 12}}},
    {"LandscapeLeftRightCorner", 4, {}, {{"kill", 539, 289, 29, 31, 9}}},
    {"UpsideDownIsPortrait", 2, {}, {{"kill", 291, 537, 29, 31, 9}}},
    {"UnknownIsPortrait", 0, {}, {{"kill", 291, 537, 29, 31, 9}}},
    {"BigPortrait",
     1,
     {{"BigButtons", true}, {"btnWidth", 10LL}, {"Left", true}},
     {{"big-left", 0, 528, 40, 40, 12}, {"big-right", 280, 528, 40, 40, 9}}},
    {"BigLandscape",
     4,
     {{"BigButtons", true}},
     {{"big-left", 0, 280, 40, 40, 12}, {"big-right", 528, 280, 40, 40, 9}}},
};

class GeometryTest : public SwitcherTest,
                     public ::testing::WithParamInterface<std::tuple<Gen, GeometryCase>> {};

TEST_P(GeometryTest, ButtonsSitWhereTheSettingsPutThem) {
    const auto& [gen, geometry] = GetParam();
    Settings settings = geometry.settings;
    settings.emplace_back("enable", true);
    start(gen, settings, {"com.a"});
    sb::setOrientation(geometry.orientation);
    sb::showSwitcher();
    std::vector<Placed> placed;
    for (const auto& b : buttons()) {
        placed.push_back({b.kind, b.frame.origin.x, b.frame.origin.y, b.frame.size.width,
                          b.frame.size.height, b.mask});
    }
    EXPECT_EQ(placed, geometry.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeometryTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::ValuesIn(kGeometry)),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Turning the device with the switcher open turns the container: the kill button keeps its
// corner by its mask, on the screen as the user holds it, and comes back when turned back.
class TurnTest : public SwitcherTest,
                 public ::testing::WithParamInterface<std::tuple<Gen, bool>> {};

TEST_P(TurnTest, KillButtonKeepsItsCornerWhenTheSwitcherTurns) {
    const auto& [gen, left] = GetParam();
    start(gen, {{"enable", true}, {"Left", left}}, {"com.a"});
    sb::showSwitcher();
    const double portraitX = left ? 0 : 291;
    const double landscapeX = left ? 0 : 539;
    const unsigned long mask = left ? 12 : 9;
    auto shown = [] {
        const std::vector<device::screen::Button> onScreen = device::currentScene().buttons;
        EXPECT_EQ(onScreen.size(), 1u);
        return onScreen.empty() ? device::screen::Rect{} : onScreen[0].frame;
    };
    for (long orientation : {3L, 1L, 4L}) {
        sb::setOrientation(orientation);
        const bool landscape = orientation != 1;
        const Placed expected{
            "kill", landscape ? landscapeX : portraitX, landscape ? 289.0 : 537.0, 29, 31, mask};
        const std::vector<device::ButtonInfo> placed = buttons();
        ASSERT_EQ(placed.size(), 1u);
        const device::ButtonInfo& b = placed[0];
        EXPECT_EQ((Placed{b.kind, b.frame.origin.x, b.frame.origin.y, b.frame.size.width,
                          b.frame.size.height, b.mask}),
                  expected)
            << orientation;
        const device::screen::Rect frame = shown();
        EXPECT_EQ(frame.x, expected.x) << orientation;
        EXPECT_EQ(frame.y, expected.y) << orientation;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TurnTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_Left" : "_Right");
                         });

struct LookCase {
    bool legacy;
    bool longPress;
    bool bigButtons;
};

class LookTest : public SwitcherTest,
                 public ::testing::WithParamInterface<std::tuple<Gen, LookCase>> {};

TEST_P(LookTest, ArtworkSetAndRecognisersFollowTheSettings) {
    const auto& [gen, look] = GetParam();
    start(gen,
          {{"enable", true},
           {"legacy", look.legacy},
           {"isAction", look.longPress},
           {"BigButtons", look.bigButtons}},
          {"com.a"});
    sb::showSwitcher();
    ASSERT_EQ(buttons().size(), look.bigButtons ? 2u : 1u);
    const std::string folder = "/System/Library/CoreServices/SpringBoard.app/";
    for (const auto& b : buttons()) {
        const std::string file = b.kind == "kill"       ? "Kill-Badge.png"
                                 : b.kind == "big-left" ? "Kill-Left.png"
                                                        : "Kill-Right.png";
        EXPECT_EQ(b.image, folder + (look.legacy ? "Legacy-" : "") + file);
        EXPECT_EQ(b.longPress, look.longPress);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookTest,
    ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                       ::testing::Values(LookCase{false, false, false}, LookCase{true, true, false},
                                         LookCase{true, false, true}, LookCase{false, true, true})),
    [](const auto& info) {
        const LookCase& look = std::get<1>(info.param);
        return std::string(name(std::get<0>(info.param))) + "_" +
               (look.bigButtons ? "BigButtons" : "KillButton") + (look.legacy ? "_legacy" : "") +
               (look.longPress ? "_isAction" : "");
    });

class HideButtonTest : public SwitcherTest,
                       public ::testing::WithParamInterface<std::tuple<Gen, bool>> {};

TEST_P(HideButtonTest, ButtonsAreBuiltButNotPlacedAndGoAwayWithTheEvent) {
    const auto& [gen, big] = GetParam();
    start(gen, {{"enable", true}, {"Hidebutton", true}, {"BigButtons", big}}, {"com.a"});
    sb::showSwitcher();
    EXPECT_TRUE(buttons().empty());
    EXPECT_TRUE(events("button-added").empty());
    EXPECT_EQ(device::liveObjectCount("UIButton"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HideButtonTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_BigButtons" : "_KillButton");
                         });

TEST_F(SwitcherTest, PresentationClearsEveryButtonIncludingTheHostsOwn) {
    start(Gen::switcher, {{"enable", true}}, {"com.a"});
    act([] {
        id hostButton = host::send<id>(objc_getClass("UIButton"), "buttonWithType:"_sel,
                                       host::kUIButtonTypeCustom);
        host::send(sb::containerView(), "addSubview:"_sel, hostButton);
    });
    ASSERT_EQ(buttons().size(), 1u);
    sb::showSwitcher();
    ASSERT_EQ(buttons().size(), 1u);
    EXPECT_EQ(buttons()[0].kind, "kill");
    ASSERT_FALSE(events("button-removed").empty());
    EXPECT_EQ(events("button-removed")[0].fields["kind"], "other");
}

TEST_F(SwitcherTest, WithEnableOffButtonsPlacedEarlierStay) {
    start(Gen::switcher, {{"enable", true}}, {"com.a"});
    sb::showSwitcher();
    sb::hideSwitcher();
    writeSettings({{"enable", false}});
    sb::showSwitcher();
    EXPECT_EQ(buttons().size(), 1u);
    EXPECT_TRUE(events("button-removed").empty());
    sb::tapSwitcherItem("com.a");
    EXPECT_EQ(buttons().size(), 1u);
}

class ItemTapTest : public SwitcherTest, public ::testing::WithParamInterface<Gen> {};

TEST_P(ItemTapTest, AnItemTapRemovesTheButtonsBeforeTheHostHandlesIt) {
    start(GetParam(), {{"enable", true}}, {"com.a", "com.b"});
    sb::showSwitcher();
    sb::tapSwitcherItem("com.a");
    EXPECT_TRUE(buttons().empty());
    const auto& all = device::trace().events();
    auto removed = std::find_if(all.begin(), all.end(),
                                [](const auto& e) { return e.name == "button-removed"; });
    auto hidden = std::find_if(all.begin(), all.end(),
                               [](const auto& e) { return e.name == "switcher-hidden"; });
    ASSERT_NE(removed, all.end());
    ASSERT_NE(hidden, all.end());
    EXPECT_LT(removed - all.begin(), hidden - all.begin());
    EXPECT_EQ(sb::frontApp(), "com.a");
}

INSTANTIATE_TEST_SUITE_P(Generations, ItemTapTest, ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

TEST_F(SwitcherTest, ManyPresentationsAndPassesLeaveNoObjectBehind) {
    start(Gen::switcher, {{"enable", true}, {"isAction", true}}, {"com.a", "com.b"});
    auto cycle = [this] {
        sb::launchApp("com.b");
        sb::launchApp("com.a");
        sb::showSwitcher();
        tap("kill");
        sb::hideSwitcher();
    };
    cycle();
    const auto before = device::liveObjectCounts();
    for (int i = 0; i < 50; ++i) cycle();
    EXPECT_EQ(quitSinceLastLook().size(), 102u);
    EXPECT_EQ(device::liveObjectCounts(), before);
}

}  // namespace
