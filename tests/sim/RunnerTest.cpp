// The runner: exit codes, failure messages, the device root, and each file on its own device.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "device/system/FileSystem.h"
#include "device/system/Trace.h"
#include "tests/support/BuildUnderTest.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Runner.h"

namespace sim {
namespace {
namespace fs = std::filesystem;
using testing_support::runOptionsUnderTest;

class RunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::make_unique<DeviceRoot>(std::nullopt);
        root = std::make_unique<DeviceRoot>(std::nullopt);
    }

    // Runs the scenario on a device booted in this process (each test has a process of its own).
    int run(const std::string& text) {
        return runScenario(ScenarioText{"t.scn", text}, *root, runOptionsUnderTest(),
                           ScenarioStreams{trace, report, errors});
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        fs::path path = folder->path() / name;
        std::ofstream(path) << text;
        return path.string();
    }

    std::unique_ptr<DeviceRoot> folder, root;
    std::ostringstream trace, report, errors;
};

TEST_F(RunnerTest, AScenarioWhoseExpectationsHoldExitsZero) {
    EXPECT_EQ(run("device ios 8.4\napp launch com.example.mail\nexpect running com.example.mail\n"
                  "expect front com.example.mail\n"),
              kAllHeld);
    EXPECT_EQ(errors.str(), "");
    EXPECT_NE(trace.str().find("app-launched  app=com.example.mail"), std::string::npos)
        << trace.str();
}

TEST_F(RunnerTest, ARunKeepsOfItsTraceOnlyWhatItsExpectLinesRead) {
    std::string scenario = "prefs set enable true\napp install com.a\napp install com.b\n";
    for (int i = 0; i < 300; ++i) scenario += "app launch com.a\napp launch com.b\napp home\n";
    scenario += "switcher show\ntap kill\nexpect quit com.b com.a\nswitcher hide\n";
    for (int i = 0; i < 300; ++i) scenario += "app launch com.a\napp terminate com.a\n";
    EXPECT_EQ(run(scenario), kAllHeld) << errors.str();
    // Every event was printed; of them only the quits after the expect are kept.
    EXPECT_NE(trace.str().find("app-launched  app=com.b"), std::string::npos);
    ASSERT_EQ(device::trace().events().size(), 300u);
    for (const device::TraceEvent& event : device::trace().events())
        EXPECT_EQ(event.name, "app-quit");
}

TEST_F(RunnerTest, AFailedExpectationNamesFileLineExpectedAndSeen) {
    EXPECT_EQ(run("app launch com.example.mail\n# a comment\nexpect running "
                  "com.example.notes\nexpect running none\n"),
              kExpectationFailed);
    EXPECT_EQ(errors.str(),
              "t.scn:3: expectation failed: expected com.example.notes, seen com.example.mail\n");
}

// The applications a kill pass left are traced with their rules; an application it quit, or a
// device with no pass yet, fails `expect spared` saying so.
TEST_F(RunnerTest, ExpectSparedReadsTheRuleOfTheLastPass) {
    EXPECT_EQ(run("prefs set enable true\nprefs set currentApp true\nprefs keep com.b\n"
                  "app launch com.a\napp launch com.b\napp launch com.c\nswitcher show\n"
                  "tap kill\nexpect quit com.a\nexpect spared com.b kept\n"
                  "expect spared com.c current-app\nexpect spared com.a kept\n"),
              kExpectationFailed);
    EXPECT_EQ(errors.str(),
              "t.scn:12: expectation failed: expected com.a kept, seen com.a quit (the pass "
              "spared com.c, com.b)\n");
    for (const char* traced :
         {"spared  app=com.c  reason=current-app", "spared  app=com.b  reason=kept"})
        EXPECT_NE(trace.str().find(traced), std::string::npos) << trace.str();
}

TEST_F(RunnerTest, ExpectSparedBeforeAnyPassSaysThereWasNone) {
    EXPECT_EQ(run("app launch com.a\nexpect spared com.a kept\n"), kExpectationFailed);
    EXPECT_EQ(errors.str(),
              "t.scn:2: expectation failed: expected com.a kept, seen no kill pass has quit an "
              "application\n");
}

TEST_F(RunnerTest, ALineThatCannotRunIsFoundBeforeAnythingRuns) {
    EXPECT_EQ(run("app launch com.example.mail\nswitcher shwo\n"), kLineError);
    EXPECT_EQ(errors.str(),
              "t.scn:2: unknown command \"switcher shwo\" (did you mean \"switcher show\"? type "
              "help for every "
              "command)\n");
    EXPECT_EQ(trace.str(), "") << "nothing may run before the whole file is checked";
}

TEST_F(RunnerTest, ABadValueStopsTheScenarioAtItsLine) {
    EXPECT_EQ(run("device ios 9.0\n"), kLineError);
    EXPECT_NE(errors.str().find("t.scn:1: unknown iOS version \"9.0\""), std::string::npos)
        << errors.str();
}

TEST_F(RunnerTest, WhatTheDeviceRefusesIsALineError) {
    EXPECT_EQ(run("app launch com.example.mail\nswitcher tap com.example.mail\n"), kLineError);
    EXPECT_NE(errors.str().find("t.scn:2: the switcher is not showing"), std::string::npos)
        << errors.str();
}

// The clock goes exactly to its limit and not a nanosecond past it: the wait that would pass it
// is refused, however the time before it was reached.
TEST_F(RunnerTest, AWaitPastTheClocksLimitIsALineError) {
    EXPECT_EQ(run("wait 600000000\nwait 399999999.999999999\nwait 1e-9\nwait 1e-9\n"), kLineError);
    EXPECT_NE(errors.str().find("t.scn:4: the clock stops at 1000000000 s, and it is at "
                                "1000000000 s"),
              std::string::npos)
        << errors.str();
}

TEST_F(RunnerTest, DeviceMustBeTheFirstCommand) {
    EXPECT_EQ(run("app home\ndevice ios 7.1\n"), kLineError);
    EXPECT_NE(errors.str().find("t.scn:2: the device is booted already"), std::string::npos)
        << errors.str();
}

TEST_F(RunnerTest, FilesRunOnFreshDevicesAndTheWorstOutcomeIsTheExitCode) {
    std::string launches =
        writeFile("a.scn", "app launch com.example.mail\nexpect running com.example.mail\n");
    std::string freshDevice = writeFile("b.scn", "expect running none\n");
    std::string fails = writeFile("c.scn", "expect front com.example.mail\n");
    std::string cannotRun = writeFile("d.scn", "wait\n");
    EXPECT_EQ(runFiles({launches, freshDevice}, runOptionsUnderTest()), kAllHeld);
    EXPECT_EQ(runFiles({fails, launches}, runOptionsUnderTest()), kExpectationFailed);
    EXPECT_EQ(runFiles({cannotRun, fails}, runOptionsUnderTest()), kLineError);
    EXPECT_EQ(runFiles({(folder->path() / "missing.scn").string()}, runOptionsUnderTest()),
              kLineError);
}

TEST_F(RunnerTest, AKeptRootKeepsTheSettingsFileAcrossRuns) {
    RunOptions kept = runOptionsUnderTest();
    kept.root = folder->path() / "phone";
    EXPECT_EQ(runScenarioInChild({"first", "prefs set AutoHide true\n"}, kept), kAllHeld);
    EXPECT_TRUE(
        fs::exists(*kept.root / "Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"));
    EXPECT_EQ(runScenarioInChild({"second", "expect setting AutoHide true\n"}, kept), kAllHeld);
    EXPECT_EQ(
        runScenarioInChild({"fresh", "expect setting AutoHide absent\n"}, runOptionsUnderTest()),
        kAllHeld);
}

TEST(DeviceRootTest, ATemporaryRootGoesAwayAndAKeptOneIsMade) {
    fs::path temporary;
    {
        DeviceRoot root(std::nullopt);
        temporary = root.path();
        EXPECT_TRUE(fs::is_directory(temporary));
    }
    EXPECT_FALSE(fs::exists(temporary));
    fs::path kept = temporary.string() + "-kept/deep";
    { DeviceRoot root(kept); }
    EXPECT_TRUE(fs::is_directory(kept));
    fs::remove_all(kept.parent_path());
}

TEST(DeviceRootTest, AKeptRootIsHeldByOneAtATimeAndTakingItRemovesStaleTemporaries) {
    fs::path kept;
    {
        DeviceRoot first(std::nullopt);
        kept = first.path().string() + "-kept";
    }
    const fs::path preferences = kept / "var/mobile/Library/Preferences";
    {
        DeviceRoot first(kept);
        EXPECT_THROW(DeviceRoot second(kept), device::RootFault);
        fs::create_directories(preferences);
        std::ofstream(preferences / ".com.quorvale.ferrowickpreferences.plist.ferrowick-new-Ab12Cd")
            << "cut";
        std::ofstream(preferences / "com.quorvale.ferrowickpreferences.plist") << "whole";
    }
    DeviceRoot again(kept);
    EXPECT_FALSE(
        fs::exists(preferences / ".com.quorvale.ferrowickpreferences.plist.ferrowick-new-Ab12Cd"));
    EXPECT_TRUE(fs::exists(preferences / "com.quorvale.ferrowickpreferences.plist"));
    fs::remove_all(kept);
}

}  // namespace
}  // namespace sim
