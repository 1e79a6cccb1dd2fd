#include "bench/PresentationBench.h"

#include <benchmark/benchmark.h>

#include <functional>

#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/Trace.h"
#include "device/uikit/UIKit.h"
#include "host/SettingsFile.h"

namespace bench {
namespace sb = device::springboard;

namespace {

// The settings-file reads that one run of `action` makes.
double readsOf(const BenchDevice& device, const std::function<void()>& action) {
    const long before = device.settingsReads();
    action();
    return static_cast<double>(device.settingsReads() - before);
}

void presentation(benchmark::State& state, BenchDevice& device) {
    sb::hideSwitcher();
    state.counters["reads"] = readsOf(device, sb::showSwitcher);
    for (auto _ : state) {
        state.PauseTiming();
        sb::hideSwitcher();
        device::trace().clear();
        state.ResumeTiming();
        sb::showSwitcher();
    }
    if (device::buttonsIn(sb::containerView()).empty())
        state.SkipWithError("the presentation built no button");
}

void postSettingsChanged() {
    device::postDarwinNotification(host::kSettingsChangedNotification);
}

void reload(benchmark::State& state, BenchDevice& device) {
    state.counters["reads"] = readsOf(device, postSettingsChanged);
    for (auto _ : state) {
        state.PauseTiming();
        device::trace().clear();
        state.ResumeTiming();
        postSettingsChanged();
    }
    if (state.counters["reads"] < 1) state.SkipWithError("the reload read no settings file");
}

}  // namespace

void registerPresentationAndReload(BenchDevice& device) {
    benchmark::RegisterBenchmark("presentation", presentation, std::ref(device));
    benchmark::RegisterBenchmark("reload", reload, std::ref(device));
}

}  // namespace bench
