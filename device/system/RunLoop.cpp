#include "device/system/RunLoop.h"

#include <algorithm>

#include "device/system/SpringBoardCrash.h"
#include "device/system/Trace.h"
#include "host/FoundationCalls.h"

namespace device {
using namespace host::literals;

// Never destroyed: a delayed call still pending when the process ends keeps holding its target
// and argument, reachable, as SpringBoard's run loop does until it is gone.
RunLoop& runLoop() {
    static auto& instance = *new RunLoop;
    return instance;
}

void RunLoop::runGuarded(const std::function<void()>& work) {
    if (stopped()) return;
    try {
        host::AutoreleasePool pool;
        work();
    } catch (const SpringBoardCrash& crash) {
        crashReport_ = crash.what();
        trace().record("springboard-crashed", {{"reason", crashReport_}});
        if (crash.catchable() && crash.inLoadedCode()) restartSpringBoard(true, crashReport_);
    }
}

void RunLoop::restartSpringBoard(bool safeMode, std::string reason) {
    if (restart_) return;
    restart_ = SpringBoardRestart{safeMode, std::move(reason), now_, trace().recorded()};
}

void RunLoop::deliver(const std::function<void()>& event) {
    {
        // Keeps the depth right when something other than a SpringBoard crash escapes the event.
        struct Nesting {
            int& depth;
            explicit Nesting(int& d) : depth(++d) {}
            ~Nesting() { --depth; }
        } nesting(depth_);
        runGuarded(event);
    }
    if (depth_ == 0) runPendingSources();
}

void RunLoop::runPendingSources() {
    while (!sources_.empty() && !stopped()) {
        std::function<void()> source = std::move(sources_.front());
        sources_.erase(sources_.begin());
        ++depth_;
        runGuarded(source);
        --depth_;
    }
}

void RunLoop::post(std::function<void()> source) {
    sources_.push_back(std::move(source));
    if (depth_ == 0) runPendingSources();
}

void RunLoop::schedule(Nanoseconds delay, std::function<void()> action) {
    delay = std::max<Nanoseconds>(delay, 0);
    // A timer the clock can never reach stays pending, due after the limit.
    const Nanoseconds due = delay > kClockLimit - now_ ? kClockLimit + 1 : now_ + delay;
    timers_.push_back(Timer{due, nextOrder_++, std::move(action)});
}

void RunLoop::performAfterDelay(id target, SEL selector, id argument, double delaySeconds) {
    host::send(target, "retain"_sel);
    host::send(argument, "retain"_sel);
    schedule(nanosecondsFromDelay(delaySeconds), [target, selector, argument] {
        host::send(target, selector, argument);
        host::send(argument, "release"_sel);
        host::send(target, "release"_sel);
    });
}

void RunLoop::advance(Nanoseconds duration) {
    const Nanoseconds end = now_ + std::clamp<Nanoseconds>(duration, 0, kClockLimit - now_);
    while (!stopped()) {
        auto next =
            std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
        if (next == timers_.end() || next->due > end) break;
        Timer timer = std::move(*next);
        timers_.erase(next);
        now_ = timer.due;  // never behind now_: every timer is due at or after its scheduling
        deliver(timer.action);
    }
    now_ = end;
}

}  // namespace device
