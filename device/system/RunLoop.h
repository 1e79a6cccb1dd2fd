// SpringBoard's main run loop on a virtual clock. Time moves only when advance() is called; every
// timer that falls due runs then, in due order. Each event runs inside its own autorelease pool.
#pragma once

#include <objc/runtime.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace device {

class RunLoop {
  public:
    double now() const { return now_; }

    // Runs one event now: a pool around it, then every source it made pending.
    void deliver(const std::function<void()>& event);
    // A source to run on the loop as soon as the current event is over (notification delivery).
    void post(std::function<void()> source);
    // A timer `delay` seconds from now.
    void schedule(double delay, std::function<void()> action);
    // performSelector:withObject:afterDelay: — holds target and argument until the call has run.
    void performAfterDelay(id target, SEL selector, id argument, double delay);
    // Moves the clock forward, running each timer that falls due as its own event.
    void advance(double seconds);
    std::size_t pendingTimers() const { return timers_.size(); }

    // SpringBoard stopped: an event died with an unrecognized selector. Nothing runs after it.
    bool stopped() const { return !crashReport_.empty(); }
    const std::string& crashReport() const { return crashReport_; }

  private:
    struct Timer {
        double due;
        std::uint64_t order;
        std::function<void()> action;
    };
    void runGuarded(const std::function<void()>& work);
    void runPendingSources();

    double now_ = 0.0;
    std::uint64_t nextOrder_ = 0;
    std::vector<Timer> timers_;
    std::vector<std::function<void()>> sources_;
    std::string crashReport_;
    int depth_ = 0;
};

RunLoop& runLoop();

}  // namespace device
