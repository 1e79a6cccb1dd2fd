// The table that `make bench` prints: each kill pass against its floor, the growth from 1,000
// to 10,000 applications, and the presentation and reload against their file reads.
#pragma once

#include <ostream>
#include <vector>

#include "bench/BenchDevice.h"
#include "bench/ChildRun.h"

namespace bench {

inline constexpr int kPresentationApps = 10;
inline constexpr double kRatioGoal = 1.3;    // at 1,000 applications
inline constexpr double kGrowthGoal = 12.0;  // from 1,000 to 10,000 applications

// What one device process measured.
struct Measured {
    Generation generation;
    int apps;
    CaseResults results;
};

void printReport(std::ostream& out, const std::vector<Measured>& measured);
// Cases that failed, one line each; empty when all ran.
std::vector<std::string> failures(const std::vector<Measured>& measured);

}  // namespace bench
