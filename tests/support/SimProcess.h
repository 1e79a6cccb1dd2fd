// The built simulator run as a user runs it: its arguments, a text on its standard input, and
// what it printed and answered.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct SimResult {
    int code = -1;  // the exit code; -1 when it did not exit normally
    std::string out, err;
};

// Runs `program` (the built ferrowick-sim unless given) with the arguments in `folder` (the
// current one unless given).
SimResult runSim(const std::vector<std::string>& arguments, const std::string& input = "",
                 const std::filesystem::path& program = FERROWICK_SIM_PATH,
                 const std::filesystem::path& folder = {});

}  // namespace testing_support
