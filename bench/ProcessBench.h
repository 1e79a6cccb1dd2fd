// What a user waits for, timed as whole processes: a boot-only `ferrowick-sim run` beside
// `ferrowick-sim --help` (a process start), and the whole test suite under `ctest -j`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/Spread.h"

namespace bench {

// Runs the command with its output discarded; answers its wall time in seconds, or NaN when it
// could not start or did not exit with 0.
double timed(const std::vector<std::string>& command);

struct BootTimes {
    Spread help;   // seconds
    Spread boot;   // seconds
    Spread ratio;  // boot / help, pair by pair
};

// `samples` pairs, each a --help and a boot-only run one after the other.
BootTimes timeBootAgainstHelp(const std::filesystem::path& simulator, int samples);

struct SuiteTimes {
    Spread seconds;
    int jobs;
    std::string error;  // empty unless the suite failed
};

// `ctest -j jobs` in the build folder `build`, `runs` times.
SuiteTimes timeTestSuite(const std::filesystem::path& build, int jobs, int runs);

}  // namespace bench
