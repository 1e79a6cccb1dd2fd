// Runs scenarios, each on a fresh device in a process of its own (the runtime's classes cannot
// be taken back, so one device per process), and gathers their outcomes.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "device/profile/Profile.h"
#include "tools/sim/ExitCodes.h"
#include "tools/sim/Relaunch.h"

namespace sim {

class DeviceRoot;

struct RunOptions {
    std::optional<std::filesystem::path> root;  // kept device root; a temporary one when empty
    std::filesystem::path out = ".";            // where `render` writes relative paths
    bool json = false;
    bool durableWrites = false;  // set by the runner when the root is kept
    device::Build build = device::Build::forLinux;
    std::optional<std::string> model;  // unless the scenario names one
};

struct ScenarioText {
    std::string name;  // the file name that messages give
    std::string text;
};

struct ScenarioStreams {
    std::ostream& trace;   // the trace, as it is recorded
    std::ostream& report;  // what show, say, render and help print
    std::ostream& errors;  // the line that could not run, or the expectation that failed
};

// How far a scenario's run in one process goes, when SpringBoard restarts on the way.
struct ScenarioLeg {
    std::optional<Relaunch> resume;   // in: the restarted SpringBoard, and where to go on
    std::optional<Relaunch> restart;  // out: SpringBoard asked to restart; the run stopped there
};

// Runs the scenario in this process on a device booted here; answers its exit code. Without a
// leg to fill, a SpringBoard that asks to restart ends the run as the machine's failure, as
// this process cannot boot another.
int runScenario(const ScenarioText& scenario, const DeviceRoot& root, const RunOptions& options,
                const ScenarioStreams& streams, ScenarioLeg* leg = nullptr);

// Runs the scenario in a child process on a fresh device (a fresh temporary root unless
// options.root is set) and answers the child's exit code. A SpringBoard that restarts goes on in
// a new child on the same root, from the command after the one that restarted it.
int runScenarioInChild(const ScenarioText& scenario, const RunOptions& options);

// Runs every file; answers the worst exit code (3 over 2 over 1 over 0).
int runFiles(const std::vector<std::string>& files, const RunOptions& options);

}  // namespace sim
