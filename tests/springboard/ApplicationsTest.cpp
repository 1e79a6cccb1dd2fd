// Launching, the front application, and how SpringBoard tells its application object.
#include <gtest/gtest.h>

#include "device/foundation/Foundation.h"
#include "host/ClassBuilder.h"
#include "host/FoundationCalls.h"
#include "host/Message.h"
#include "host/Platform.h"
#include "tests/springboard/HostFixture.h"

namespace springboard_tests {
namespace {
using namespace host::literals;
namespace sb = device::springboard;

// What reached the application object's front-display methods, as the extension would see it.
std::vector<std::string> frontCalls;
IMP previousFrontChange = nullptr;
IMP previousFrontChangeTo = nullptr;

void countFrontChange(id self, SEL cmd) {
    frontCalls.push_back("no-argument");
    host::callImp(previousFrontChange, self, cmd);
}

void countFrontChangeTo(id self, SEL cmd, id application) {
    const std::string app = device::textOf(host::send<id>(application, "bundleIdentifier"_sel));
    frontCalls.push_back(app.empty() ? "nil" : app);
    host::callImp(previousFrontChangeTo, self, cmd, application);
}

std::string frontMost() {
    host::AutoreleasePool pool;
    id app = host::send<id>(sb::springBoardApplication(), "_accessibilityFrontMostApplication"_sel);
    return app == nil ? "nil" : device::textOf(host::send<id>(app, "bundleIdentifier"_sel));
}

class LaunchTest : public GenerationTest {
  protected:
    void hookFrontChanges() {
        Class springBoard = objc_getClass("SpringBoard");
        MSHookMessageEx(springBoard, "frontDisplayDidChange"_sel, host::imp(countFrontChange),
                        &previousFrontChange);
        MSHookMessageEx(springBoard, "frontDisplayDidChange:"_sel, host::imp(countFrontChangeTo),
                        &previousFrontChangeTo);
    }
};

TEST_P(LaunchTest, LaunchingPutsTheAppInFrontAndFirstAndTellsTheApplicationObject) {
    bootHost(GetParam());
    hookFrontChanges();
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{kMusic, kMaps, kMail}));

    sb::launchApp(kMail);
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{kMail, kMusic, kMaps}));
    EXPECT_EQ(sb::frontApp(), kMail);
    EXPECT_EQ(frontMost(), kMail);

    sb::pressHome();
    EXPECT_EQ(sb::frontApp(), std::nullopt);
    EXPECT_EQ(frontMost(), "nil");
    EXPECT_EQ(sb::runningApps().size(), 3u);

    const std::vector<std::string> expected =
        GetParam() == Gen::switcher ? std::vector<std::string>{kMail, "nil"}
                                    : std::vector<std::string>{"no-argument", "no-argument"};
    EXPECT_EQ(frontCalls, expected);
    EXPECT_EQ(appsIn("front-app"), (std::vector<std::string>{kMail, kMaps, kMusic, kMail, "none"}));
}

TEST_P(LaunchTest, UnknownAppIsInstalledOnLaunchAndTheSystemAppsAreAlwaysThere) {
    bootHost(GetParam());
    sb::launchApp("com.example.new");
    EXPECT_EQ(sb::frontApp(), "com.example.new");
    std::vector<std::string> installed;
    for (const device::InstalledApp& app : sb::installedApps()) installed.push_back(app.bundleId);
    for (const char* expected :
         {sb::kSettingsBundleId, sb::kSafariBundleId, kMail, "com.example.new"}) {
        EXPECT_NE(std::find(installed.begin(), installed.end(), expected), installed.end())
            << expected;
    }
    act([] {
        id app =
            host::send<id>(sb::springBoardApplication(), "_accessibilityFrontMostApplication"_sel);
        EXPECT_EQ(device::textOf(host::send<id>(app, "displayName"_sel)), "New");
    });
}

// Installed without a name, an application is named after the last part of its identifier.
TEST_P(LaunchTest, AnApplicationWithoutANameIsNamedAfterItsIdentifier) {
    bootHost(GetParam());
    const std::pair<device::InstalledApp, const char*> cases[] = {
        {{"com.example.mail", "", {}}, "Mail"},
        {{"reader", "", {}}, "Reader"},
        {{"com.example.ends.", "", {}}, "com.example.ends."},
        {{"com.example.given", "Given Name", {}}, "Given Name"},
    };
    for (const auto& [app, name] : cases) sb::installApp(app);
    for (const auto& [app, name] : cases) {
        const auto installed = sb::installedApps();
        auto found = std::find_if(installed.begin(), installed.end(), [&](const auto& entry) {
            return entry.bundleId == app.bundleId;
        });
        ASSERT_NE(found, installed.end()) << app.bundleId;
        EXPECT_EQ(found->name, name) << app.bundleId;
    }
}

TEST_P(LaunchTest, UserActionsTheDeviceCannotTakeAreRefused) {
    bootHost(GetParam());
    EXPECT_THROW(sb::playMedia("com.example.unknown"), std::invalid_argument);
    EXPECT_THROW(sb::launchApp(device::kSpringBoardBundleId), std::invalid_argument);
    EXPECT_THROW(sb::tapSwitcherItem(kMail), std::logic_error);  // the switcher is not showing
    EXPECT_THROW(sb::setOrientation(7), std::invalid_argument);
    sb::showSwitcher();
    EXPECT_THROW(sb::tapSwitcherItem("com.example.unknown"), std::invalid_argument);
    sb::lock();
    EXPECT_THROW(sb::launchApp(kMail), std::logic_error);
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{kMusic, kMaps, kMail}));
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, LaunchTest, ::testing::Values(Gen::switcher, Gen::slider),
                         generationName);

}  // namespace
}  // namespace springboard_tests
