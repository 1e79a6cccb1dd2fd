// Front application tracking: which application the kill pass spares as current.
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;

class FrontAppTest : public SwitcherTest, public ::testing::WithParamInterface<Gen> {};

TEST_P(FrontAppTest, TheLastApplicationInFrontStaysCurrentFromTheHomeScreen) {
    start(GetParam(), {{"enable", true}, {"currentApp", true}}, {"com.a", "com.b"});
    sb::pressHome();  // nothing in front: b stays current
    sb::showSwitcher();
    killFromOutside();
    std::vector<std::string> quit = quitSinceLastLook();
    EXPECT_EQ(std::count(quit.begin(), quit.end(), "com.b"), 0);
    if (GetParam() == Gen::switcher) {
        EXPECT_EQ(quit, std::vector<std::string>{"com.a"});
    }
}

TEST_P(FrontAppTest, WithTheSettingOffNoApplicationIsCurrent) {
    start(GetParam(), {{"enable", true}}, {"com.a", "com.b", "com.c"});
    writeSettings({{"enable", true}, {"currentApp", true}});
    sb::launchApp("com.b");  // b is current now
    writeSettings({{"enable", true}});
    sb::launchApp("com.a");  // the setting is off at this change: nothing is current
    sb::showSwitcher();
    killFromOutside();
    std::vector<std::string> quit = quitSinceLastLook();
    EXPECT_EQ(std::count(quit.begin(), quit.end(), "com.b"), 1);
}

INSTANTIATE_TEST_SUITE_P(Generations, FrontAppTest, ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

TEST_F(SwitcherTest, EachFrontChangeReadsTheFileAndTheHostHandlesItFirst) {
    start(Gen::switcher, {{"currentApp", true}}, {"com.a"});
    const long before = settingsReads();
    sb::launchApp("com.b");
    EXPECT_EQ(settingsReads() - before, 1);
    EXPECT_EQ(sb::frontApp(), "com.b");
}

}  // namespace
