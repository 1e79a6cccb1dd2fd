// The exit codes of ferrowick-sim: one enum, whose every value means one thing whichever
// subcommand answers it, and the words that help and the README give each.
#pragma once

#include <string>
#include <vector>

namespace sim {

enum ExitCode : int {
    kAllHeld = 0,
    kExpectationFailed = 1,
    kLineError = 2,
    // The machine failed the device: a root that cannot be written or is in use, a device
    // process killed, an output that cannot be written, a device at its limit of followers.
    kEnvironmentFault = 3,
    // No device answers at the client's address: none was booted there, or it has shut down.
    kNoDevice = 4,
    // 128 + N: signal N stopped the command, as a shell reports it.
    kStoppedBySignal = 128,
    // 128 + SIGPIPE: the reader of the output has gone.
    kOutputClosed = 141
};

struct ExitCodeSpec {
    ExitCode code;
    const char* shown;    // how the code is written: "3", or "128 + N"
    const char* meaning;  // what it means, as help says it
};

// Every code, in order.
const std::vector<ExitCodeSpec>& exitCodeTable();
const ExitCodeSpec& exitCodeSpec(ExitCode code);

// One code that a subcommand answers, in the subcommand's own words when they say more than the
// code's meaning ("the settings file holds no KEY" for an expectation that failed).
struct ExitCodeUse {
    ExitCode code;
    const char* words = nullptr;  // nullptr: the code's meaning
};

// "Exit codes: 0 done, 2 a line or an argument that cannot be used, 4 no device is booted."
std::string exitCodesLine(const std::vector<ExitCodeUse>& uses);

// The README's table of the codes and their meanings.
std::string exitCodesMarkdown();

}  // namespace sim
