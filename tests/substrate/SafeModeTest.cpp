// The substrate's safe mode: a crash that a loaded library's code leads to, and that the
// substrate's handler catches, ends SpringBoard so that it starts again with no library loaded;
// SIGKILL, which no handler sees, and a crash of SpringBoard's own only stop it. (The restart in
// a fresh process is the runner's: tests/sim/SpringBoardRestartTest.)
#include "device/system/SpringBoardCrash.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
using device::CrashSignal;
namespace sb = device::springboard;

CrashSignal plantedSignal = CrashSignal::Abort;

// SpringBoard's own quit, failing with the planted signal: the extension's kill pass calls it.
void crashingQuit(id, SEL, id) {
    throw device::SpringBoardCrash("planted crash", plantedSignal);
}

struct CrashCase {
    const char* name;
    CrashSignal signal;
    bool safeMode;
};

class SafeModeTest : public SwitcherTest, public ::testing::WithParamInterface<CrashCase> {
  protected:
    // Boots with two applications in the background and the kill pass ready to meet the crash.
    void startWithCrashingQuit(CrashSignal signal) {
        plantedSignal = signal;
        start(Gen::switcher, {{"enable", true}}, {"com.a", "com.b"});
        act(sb::pressHome);
        class_replaceMethod(
            objc_getClass("SBAppSwitcherController"), sel_registerName("_quitAppWithDisplayItem:"),
            reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(crashingQuit)), "v@:@");
        sb::showSwitcher();
    }
};

TEST_P(SafeModeTest, ACrashInTheExtensionsKillPassRestartsInSafeModeUnlessUncatchable) {
    startWithCrashingQuit(GetParam().signal);
    killFromOutside();
    ASSERT_EQ(events("springboard-crashed").size(), 1u);
    EXPECT_EQ(events("springboard-crashed")[0].fields.value("reason", ""), "planted crash");
    const std::optional<device::SpringBoardRestart>& restart = device::runLoop().restartDue();
    ASSERT_EQ(restart.has_value(), GetParam().safeMode);
    if (restart) {
        EXPECT_TRUE(restart->safeMode);
        EXPECT_EQ(restart->reason, "planted crash");
        EXPECT_EQ(restart->tracePosition, device::trace().recorded());
    }
    EXPECT_TRUE(device::runLoop().stopped());
}

INSTANTIATE_TEST_SUITE_P(Signals, SafeModeTest,
                         ::testing::Values(CrashCase{"Abort", CrashSignal::Abort, true},
                                           CrashCase{"BadAccess", CrashSignal::BadAccess, true},
                                           CrashCase{"BadInstruction", CrashSignal::BadInstruction,
                                                     true},
                                           CrashCase{"Breakpoint", CrashSignal::Breakpoint, true},
                                           CrashCase{"Kill", CrashSignal::Kill, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same crash raised by SpringBoard itself, with no library's code running, is the device's:
// SpringBoard stops with its report, as before there was a safe mode.
TEST_F(SafeModeTest, ACrashOfSpringBoardsOwnOnlyStopsIt) {
    startWithCrashingQuit(CrashSignal::Abort);
    act([] { crashingQuit(nil, nullptr, nil); });
    EXPECT_EQ(events("springboard-crashed").size(), 1u);
    EXPECT_FALSE(device::runLoop().restartDue().has_value());
    EXPECT_TRUE(device::runLoop().stopped());
}

}  // namespace
