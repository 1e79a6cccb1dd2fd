// SpringBoard's main run loop on a virtual clock. Time moves only when advance() is called; every
// timer that falls due runs then, in due order, exactly when the clock reaches its due time. Each
// event runs inside its own autorelease pool.
#pragma once

#include <objc/runtime.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/system/SpringBoardRestart.h"
#include "device/system/VirtualTime.h"

namespace device {

class RunLoop {
  public:
    Nanoseconds now() const { return now_; }

    // Runs one event now: a pool around it, then every source it made pending.
    void deliver(const std::function<void()>& event);
    // A source to run on the loop as soon as the current event is over (notification delivery).
    void post(std::function<void()> source);
    // A timer `delay` from now (none when negative).
    void schedule(Nanoseconds delay, std::function<void()> action);
    void schedule(double, std::function<void()>) = delete;
    // performSelector:withObject:afterDelay: — holds target and argument until the call has run.
    // The platform's delay in seconds becomes nanoseconds here, once, rounded to the nearest.
    void performAfterDelay(id target, SEL selector, id argument, double delaySeconds);
    // Moves the clock forward by `duration` (at most to kClockLimit), running each timer that
    // falls due as its own event.
    void advance(Nanoseconds duration);
    void advance(double) = delete;
    std::size_t pendingTimers() const { return timers_.size(); }

    // SpringBoard stopped: an event crashed it, or it is to restart. Nothing runs after it.
    bool stopped() const { return !crashReport_.empty() || restart_.has_value(); }
    const std::string& crashReport() const { return crashReport_; }

    // Ends this SpringBoard, to start again in a fresh process: a respring, or the substrate's
    // safe mode after a crash it caught. A crash of a loaded library that the substrate's handler
    // sees (any but SIGKILL) asks for safe mode itself; any other crash only stops SpringBoard.
    void restartSpringBoard(bool safeMode, std::string reason);
    const std::optional<SpringBoardRestart>& restartDue() const { return restart_; }
    // The clock of a SpringBoard that starts again: it goes on from `now`, before any event.
    void resumeAt(Nanoseconds now) { now_ = now; }

  private:
    struct Timer {
        Nanoseconds due;
        std::uint64_t order;
        std::function<void()> action;
    };
    void runGuarded(const std::function<void()>& work);
    void runPendingSources();

    Nanoseconds now_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::vector<Timer> timers_;
    std::vector<std::function<void()>> sources_;
    std::string crashReport_;
    std::optional<SpringBoardRestart> restart_;
    int depth_ = 0;
};

RunLoop& runLoop();

}  // namespace device
