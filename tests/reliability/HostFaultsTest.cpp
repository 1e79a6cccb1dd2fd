// A SpringBoard that lacks what the system expects of it: button artwork missing or unreadable,
// a switcher controller whose container view is nil or that has no "_containerView" at all, no
// SBMediaController class. SpringBoard keeps running, and the trace shows what was done.
#include <fstream>

#include "device/runtime/RootObject.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;
namespace fs = std::filesystem;

class HostFaultsTest : public SwitcherTest {
  protected:
    void expectSpringBoardRuns() {
        EXPECT_TRUE(events("springboard-crashed").empty());
        EXPECT_FALSE(device::runLoop().stopped()) << device::runLoop().crashReport();
    }
};

enum class ArtworkFault { missing, folderInItsPlace, noPng };

struct ArtworkCase {
    const char* name;
    ArtworkFault fault;
    bool bigButtons;
};

const ArtworkCase kArtworkCases[] = {
    {"Missing", ArtworkFault::missing, false},
    {"FolderInItsPlace", ArtworkFault::folderInItsPlace, false},
    {"NoPng", ArtworkFault::noPng, false},
    {"MissingBig", ArtworkFault::missing, true},
    {"NoPngBig", ArtworkFault::noPng, true},
};

class ArtworkFaultTest : public HostFaultsTest,
                         public ::testing::WithParamInterface<std::tuple<Gen, ArtworkCase>> {
  protected:
    void spoilArtwork(ArtworkFault fault) {
        const fs::path folder = hostPath("/System/Library/CoreServices/SpringBoard.app");
        for (const char* file : {"Kill-Badge.png", "Kill-Left.png", "Kill-Right.png"}) {
            fs::remove(folder / file);
            if (fault == ArtworkFault::folderInItsPlace) fs::create_directory(folder / file);
            if (fault == ArtworkFault::noPng) std::ofstream(folder / file) << "no picture";
        }
    }
};

// The button is placed where it belongs without an image, and still kills.
TEST_P(ArtworkFaultTest, ButtonsArePlacedWithoutImageAndStillKill) {
    const auto& [gen, fault] = GetParam();
    start(gen, {{"enable", true}, {"currentApp", true}, {"BigButtons", fault.bigButtons}},
          {"com.a", "com.b"});
    spoilArtwork(fault.fault);
    sb::showSwitcher();
    const auto added = events("button-added");
    ASSERT_EQ(added.size(), fault.bigButtons ? 2u : 1u);
    for (const auto& event : added) {
        EXPECT_TRUE(event.fields["image"].is_null());
        EXPECT_EQ(event.fields["kind"], "other");
    }
    const std::vector<double> expectedFrame = fault.bigButtons
                                                  ? std::vector<double>{0, 528, 40, 40}
                                                  : std::vector<double>{291, 537, 29, 31};
    EXPECT_EQ(added[0].fields["frame"].get<std::vector<double>>(), expectedFrame);
    id button = buttons().at(0).button;
    act([button] { device::tapButton(button); });
    EXPECT_EQ(quitSinceLastLook(), std::vector<std::string>{"com.a"});
    expectSpringBoardRuns();
}

INSTANTIATE_TEST_SUITE_P(Cases, ArtworkFaultTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::ValuesIn(kArtworkCases)),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

class ContainerFaultTest
    : public HostFaultsTest,
      public ::testing::WithParamInterface<std::tuple<Gen, device::ContainerView, bool>> {};

// With no view to hold them, the buttons are made and let go: none is placed, none is left alive;
// the item taps, and the kill that the switch asks for, work as before.
TEST_P(ContainerFaultTest, NoButtonIsPlacedAndTheRestWorks) {
    const auto& [gen, container, bigButtons] = GetParam();
    profile.containerView = container;
    start(gen, {{"enable", true}, {"currentApp", true}, {"BigButtons", bigButtons}},
          {"com.a", "com.b", "com.c"});
    ASSERT_EQ(sb::containerView(), nil);
    sb::showSwitcher();
    EXPECT_TRUE(sb::switcherShowing());
    EXPECT_TRUE(events("button-added").empty());
    EXPECT_EQ(device::liveObjectCount("UIButton"), 0);
    sb::tapSwitcherItem("com.a");
    EXPECT_EQ(sb::frontApp(), "com.a");
    device::switchhost::switchApply(0);
    EXPECT_EQ(quitSinceLastLook(), (std::vector<std::string>{"com.c", "com.b"}));
    expectSpringBoardRuns();
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainerFaultTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::Values(device::ContainerView::unset,
                                                              device::ContainerView::undeclared),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             const bool unset =
                                 std::get<1>(info.param) == device::ContainerView::unset;
                             return std::string(name(std::get<0>(info.param))) +
                                    (unset ? "_NilView" : "_NoIvar") +
                                    (std::get<2>(info.param) ? "_Big" : "");
                         });

class MediaControllerAbsentTest : public HostFaultsTest,
                                  public ::testing::WithParamInterface<Gen> {};

// Without the class nothing tells the extension what plays, so the playing application is quit
// like any other; the kept and the front ones are still spared.
TEST_P(MediaControllerAbsentTest, KillPassRunsAndQuitsThePlayingApplicationToo) {
    profile.withMediaController = false;
    start(GetParam(), {{"enable", true}, {"currentApp", true}, {"com.kept", true}},
          {"com.kept", "com.music", "com.a", "com.front"});
    ASSERT_EQ(objc_getClass("SBMediaController"), Nil);
    sb::playMedia("com.music");
    sb::showSwitcher();
    tap("kill");
    EXPECT_EQ(quitSinceLastLook(), (std::vector<std::string>{"com.a", "com.music"}));
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{"com.front", "com.kept"}));
    expectSpringBoardRuns();
}

INSTANTIATE_TEST_SUITE_P(Generations, MediaControllerAbsentTest,
                         ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

}  // namespace
