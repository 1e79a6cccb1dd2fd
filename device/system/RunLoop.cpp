#include "device/system/RunLoop.h"

#include <algorithm>

#include "device/system/SpringBoardCrash.h"
#include "device/system/Trace.h"
#include "host/Foundation.h"

namespace device {
using namespace host::literals;

RunLoop& runLoop() {
    static RunLoop instance;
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
    }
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

void RunLoop::schedule(double delay, std::function<void()> action) {
    timers_.push_back(Timer{now_ + std::max(delay, 0.0), nextOrder_++, std::move(action)});
}

void RunLoop::performAfterDelay(id target, SEL selector, id argument, double delay) {
    host::send(target, "retain"_sel);
    host::send(argument, "retain"_sel);
    schedule(delay, [target, selector, argument] {
        host::send(target, selector, argument);
        host::send(argument, "release"_sel);
        host::send(target, "release"_sel);
    });
}

void RunLoop::advance(double seconds) {
    const double end = now_ + std::max(seconds, 0.0);
    while (!stopped()) {
        auto next =
            std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
        if (next == timers_.end() || next->due > end + 1e-9) break;
        Timer timer = std::move(*next);
        timers_.erase(next);
        now_ = std::max(now_, timer.due);
        deliver(timer.action);
    }
    now_ = end;
}

}  // namespace device
