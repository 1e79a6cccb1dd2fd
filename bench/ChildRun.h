// Each measured configuration boots its own device, so it runs in a child process of its own
// (a process holds one device for good); what its benchmarks measured comes back through a pipe.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/Spread.h"

namespace bench {

struct CaseResult {
    std::vector<double> nanoseconds;         // real time per iteration, one for each repetition
    std::map<std::string, double> counters;  // what the case counted ("reads", "allocations")
    std::string error;                       // empty unless the case failed

    Spread time() const { return spreadOf(nanoseconds); }
};

using CaseResults = std::map<std::string, CaseResult>;

// Runs every benchmark registered so far in this process; their lines go to standard error.
CaseResults runRegisteredCases();

// Forks a child that calls `measure` with a fresh temporary device root and hands back its
// results. Throws std::runtime_error naming `what` when the child dies or says nothing.
CaseResults runInChild(
    const std::string& what,
    const std::function<CaseResults(const std::filesystem::path& root)>& measure);

}  // namespace bench
