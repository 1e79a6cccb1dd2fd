// Runs a shell command of the phone build's tools and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace phone_tests {

struct CommandResult {
    int status;          // the exit status; -1 when the command could not be started
    std::string output;  // standard output and standard error together
};

CommandResult run(const std::string& command);
std::vector<std::string> lines(const std::string& text);

}  // namespace phone_tests
