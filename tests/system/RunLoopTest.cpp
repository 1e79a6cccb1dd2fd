// The main run loop's virtual clock: a timer fires exactly when the clock reaches its due time,
// never a nanosecond before, in due order; the clock never goes back and stops at its limit.
#include "device/system/RunLoop.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"
#include "tests/support/DeviceFixture.h"

namespace {
using namespace testing_support;
using namespace device::literals;
using namespace host::literals;
using device::Nanoseconds;

class RunLoopTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        bootSwitcher();
        start = loop.now();
    }
    // A timer that notes the clock when it fires.
    void noteAfter(Nanoseconds delay) {
        loop.schedule(delay, [this] { fired.push_back(loop.now() - start); });
    }

    device::RunLoop& loop = device::runLoop();
    Nanoseconds start = 0;
    std::vector<Nanoseconds> fired;  // since start
};

TEST_F(RunLoopTest, ATimerFiresWhenTheClockReachesItsDueTimeAndNotANanosecondBefore) {
    noteAfter(1.35_s);
    loop.advance(1.349999999_s);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(loop.now() - start, 1.349999999_s);
    loop.advance(1e-9_s);
    EXPECT_EQ(fired, std::vector<Nanoseconds>{1.35_s});
}

TEST_F(RunLoopTest, TimersFireInDueOrderAndTheClockNeverGoesBack) {
    noteAfter(0.5_s);
    noteAfter(0.2_s);
    loop.schedule(0.2_s, [this] {
        fired.push_back(loop.now() - start);
        noteAfter(0);  // due at once: runs in the same wait, at the same time
    });
    std::vector<Nanoseconds> clock;
    for (int step = 0; step < 10; ++step) {
        loop.advance(0.1_s);
        clock.push_back(loop.now() - start);
    }
    EXPECT_EQ(fired, (std::vector<Nanoseconds>{0.2_s, 0.2_s, 0.2_s, 0.5_s}));
    EXPECT_EQ(clock.back(), 1_s);  // ten tenths make a second exactly
    EXPECT_TRUE(std::is_sorted(clock.begin(), clock.end()));
}

void noteNow(id, SEL, id) {
    device::trace().record("noted");
}

TEST_F(RunLoopTest, APlatformDelayInSecondsBecomesTheNearestNanosecond) {
    host::ClassBuilder("DelayedNote", "NSObject")
        .method("note:", host::imp(noteNow), "v@:@")
        .finish();
    id target =
        host::send<id>(host::send<id>(objc_getClass("DelayedNote"), "alloc"_sel), "init"_sel);
    loop.deliver([target] {
        host::send(target, "performSelector:withObject:afterDelay:"_sel, "note:"_sel, id{nil},
                   1.35);
    });
    host::send(target, "release"_sel);
    loop.advance(1.349999999_s);
    EXPECT_TRUE(events("noted").empty());
    loop.advance(1e-9_s);
    ASSERT_EQ(events("noted").size(), 1u);
    EXPECT_EQ(events("noted")[0].time, start + 1.35_s);
}

TEST_F(RunLoopTest, TheClockStopsAtItsLimitAndATimerBeyondItNeverFires) {
    const Nanoseconds toLimit = device::kClockLimit - start;
    noteAfter(toLimit);
    noteAfter(toLimit + 1);
    loop.advance(toLimit);
    EXPECT_EQ(fired, std::vector<Nanoseconds>{toLimit});
    loop.advance(1_s);
    EXPECT_EQ(loop.now(), device::kClockLimit);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(loop.pendingTimers(), 1u);
}

}  // namespace
