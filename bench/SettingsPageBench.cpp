#include "bench/SettingsPageBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "bench/Allocations.h"
#include "bench/BenchDevice.h"
#include "bench/ChildRun.h"
#include "bench/Report.h"
#include "device/Device.h"
#include "device/settings/SettingsApp.h"
#include "host/SettingsFile.h"
#include "tools/sim/Artifacts.h"

namespace bench {
namespace fs = std::filesystem;
namespace st = device::settings;

namespace {

constexpr const char* kPageCase = "settings-page";
constexpr const char* kPeakCounter = "peak-bytes";

// A booted device whose list of kept applications is in front: `apps` applications, each with
// a keep entry, and keep entries for other identifiers up to `entries` in all.
void bootOnTheList(int apps, int entries, const fs::path& root) {
    device::Profile profile;
    profile.ios = "8.4";
    profile.root = root;
    profile.artifacts = sim::builtArtifacts();
    std::vector<std::string> keep;
    for (int i = 0; i < apps; ++i) {
        keep.push_back(numbered("com.bench.app", i));
        profile.apps.push_back({keep.back(), keep.back(), {}});
    }
    for (int i = apps; i < entries; ++i) keep.push_back(numbered("com.bench.kept", i));
    const fs::path settings = root / fs::path(host::kSettingsPath).relative_path();
    fs::create_directories(settings.parent_path());
    std::ofstream(settings, std::ios::binary) << settingsBytes(keep);
    device::installDeliverables(profile);
    device::boot(profile);
    st::openSettings("Ferrowick");
    st::settingsLink("Kept applications");
}

// The heap that one build of the page holds at its peak.
double pagePeakBytes() {
    bool shown = false;
    const long peak = peakHeapBytesOf([&] { shown = st::settingsPage().has_value(); });
    if (!shown) throw std::runtime_error("Settings is not in front");
    if (peak < 0) throw std::runtime_error("the heap is not counted in this build");
    return static_cast<double>(peak);
}

CaseResults measurePage(int apps, int entries, const fs::path& root) {
    bootOnTheList(apps, entries, root);
    const double peak = pagePeakBytes();
    benchmark::RegisterBenchmark(kPageCase, [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(st::settingsPage());
    })->Unit(benchmark::kMillisecond);
    CaseResults results = runRegisteredCases();
    results[kPageCase].counters[kPeakCounter] = peak;
    return results;
}

SettingsPageCost costOf(int apps, int entries) {
    SettingsPageCost cost{apps, entries, spreadOf({}), 0, ""};
    const std::string what = "the Settings list of " + std::to_string(apps) + " applications, " +
                             std::to_string(entries) + " keep entries";
    std::cerr << "== " << what << '\n';
    try {
        const CaseResult page = runInChild(what, [&](const fs::path& root) {
            return measurePage(apps, entries, root);
        })[kPageCase];
        cost.error = page.error;
        std::vector<double> milliseconds;
        for (double nanoseconds : page.nanoseconds) milliseconds.push_back(nanoseconds / 1e6);
        cost.milliseconds = spreadOf(milliseconds);
        cost.peakMiB = page.counters.at(kPeakCounter) / (1 << 20);
    } catch (const std::exception& failure) {
        cost.error = failure.what();
    }
    return cost;
}

// "50,000".
std::string thousands(int number) {
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

std::string sizeOf(const SettingsPageCost& cost) {
    return thousands(cost.apps) + " applications, " + thousands(cost.entries) + " keep entries";
}

}  // namespace

std::vector<SettingsPageCost> measureSettingsPages() {
    std::vector<SettingsPageCost> costs{costOf(kSettingsPageApps, kSettingsPageEntries)};
    for (int apps : kSettingsGrowthApps) costs.push_back(costOf(apps, apps));
    return costs;
}

void printSettingsPages(std::ostream& out, const std::vector<SettingsPageCost>& costs) {
    out << "\nThe Settings application's list of kept applications, one build of the page: "
           "median [lowest, highest] time, and the heap it holds at its peak\n";
    for (const SettingsPageCost& cost : costs) {
        if (!cost.error.empty()) {
            out << "  " << sizeOf(cost) << ": " << cost.error << '\n';
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "  %-52s%s ms, %.1f MiB\n", sizeOf(cost).c_str(),
                      shown(cost.milliseconds, "%.2f").c_str(), cost.peakMiB);
        out << line;
    }
    const SettingsPageCost& bounds = costs.front();
    if (bounds.error.empty())
        printGoal(out, "peak heap of the page at " + thousands(bounds.entries) + " keep entries",
                  {bounds.peakMiB, bounds.peakMiB, bounds.peakMiB}, "%.1f", kSettingsPageGoalMiB,
                  " MiB");
    const SettingsPageCost& least = costs[1];
    const SettingsPageCost& most = costs.back();
    if (least.error.empty() && most.error.empty()) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "  growth from %s to %s applications: time %.2fx, memory %.2fx (linear: "
                      "%.0fx)\n",
                      thousands(least.apps).c_str(), thousands(most.apps).c_str(),
                      most.milliseconds.median / least.milliseconds.median,
                      most.peakMiB / least.peakMiB, double(most.apps) / least.apps);
        out << line;
    }
}

}  // namespace bench
