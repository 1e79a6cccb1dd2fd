// Control Center on the simulated SpringBoard: what closes it, and that the switcher never
// opens under it.
#include <gtest/gtest.h>

#include "tests/springboard/HostFixture.h"

namespace springboard_tests {
namespace {
namespace sb = device::springboard;

class ControlCenterTest : public GenerationTest {
  protected:
    // Each event's name with its "by", from Control Center's opening on.
    std::vector<std::string> stepsSinceShown() const {
        std::vector<std::string> steps;
        bool shown = false;
        for (const device::TraceEvent& event : device::trace().events()) {
            shown |= event.name == "control-center-shown";
            if (shown) steps.push_back(event.name + ":" + event.fields.value("by", ""));
        }
        return steps;
    }
};

TEST_P(ControlCenterTest, HomeClosesOnlyControlCenterAndTheApplicationStaysInFront) {
    bootHost(GetParam());
    sb::showControlCenter();
    sb::pressHome();
    EXPECT_EQ(stepsSinceShown(),
              (std::vector<std::string>{"control-center-shown:", "control-center-dismissed:home"}));
    EXPECT_FALSE(sb::controlCenterShowing());
    EXPECT_EQ(sb::frontApp(), kMusic);
    sb::pressHome();  // a second press goes home
    EXPECT_EQ(sb::frontApp(), std::nullopt);
}

TEST_P(ControlCenterTest, TheSwitcherOpensOnlyOnceControlCenterIsClosed) {
    bootHost(GetParam());
    sb::showControlCenter();
    sb::showSwitcher();
    const std::vector<std::string> steps = stepsSinceShown();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[1], "control-center-dismissed:switcher");
    EXPECT_EQ(steps[2], "switcher-shown:");
    EXPECT_FALSE(sb::controlCenterShowing());
    EXPECT_TRUE(sb::switcherShowing());
}

TEST_P(ControlCenterTest, TheLockClosesItAndAClosedOneIsNotClosedAgain) {
    bootHost(GetParam());
    sb::showControlCenter();
    sb::lock();
    EXPECT_EQ(stepsSinceShown(),
              (std::vector<std::string>{"control-center-shown:", "control-center-dismissed:lock",
                                        "device-locked:"}));
    sb::pressHome();
    sb::unlock();
    sb::lock();
    EXPECT_EQ(events("control-center-dismissed").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Generations, ControlCenterTest,
                         ::testing::Values(Gen::switcher, Gen::slider), generationName);

}  // namespace
}  // namespace springboard_tests
