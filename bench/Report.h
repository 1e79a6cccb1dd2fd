// The report that `make bench` prints: each kill pass against its floor, with the extension's
// own cost per application and the allocations per pass; the presentation and reload against
// their file reads; the kill passes' own cost, ratio and growth for information; then every goal
// (what a user waits for) with its measured value, its spread and whether it is met.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bench/BenchDevice.h"
#include "bench/BootedBench.h"
#include "bench/ChildRun.h"
#include "bench/ProcessBench.h"

namespace bench {

inline constexpr int kPresentationApps = 10;
inline constexpr double kBootGoal = 1.5;  // a boot-only run against a --help process
// Half the wall time of the whole suite before its costs were cut (4.2 s, measured with -j16).
inline constexpr double kSuiteGoalSeconds = 2.1;

// What one device process measured.
struct Measured {
    Generation generation;
    int apps;
    CaseResults results;
};

// What the whole processes took; each part is absent when it was not measured.
struct ProcessMeasures {
    std::optional<BootTimes> boot;
    std::optional<SuiteTimes> suite;
    std::optional<FollowerTimes> followers;
    std::optional<StormRate> storm;
    std::optional<LongRun> longRun;
};

// One goal's line: what, the measured spread, the goal and whether the median meets it.
void printGoal(std::ostream& out, const std::string& what, const Spread& value, const char* format,
               double goal, const char* unit);

void printReport(std::ostream& out, const std::vector<Measured>& measured,
                 const ProcessMeasures& processes);
// Cases that failed, one line each; empty when all ran.
std::vector<std::string> failures(const std::vector<Measured>& measured);

}  // namespace bench
