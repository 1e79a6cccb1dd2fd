// The subcommands of ferrowick-sim: one entry each, from which the program declares them, runs
// the one given, and ends each one's help with the exit codes that it answers.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/sim/ExitCodes.h"

namespace sim {

struct SubcommandSpec {
    std::string name;
    std::string help;    // its line in `ferrowick-sim help`
    std::string footer;  // what its own help shows before its exit codes: examples, arguments
    std::vector<ExitCodeUse> exitCodes;  // every code it answers, in order
    // Declares its options and arguments on `command`, made from this entry, and answers what
    // runs it once they are parsed.
    std::function<std::function<int()>(CLI::App& command)> declare;
};

// The table's subcommands declared on `app`.
class Subcommands {
  public:
    Subcommands(CLI::App& app, const std::vector<SubcommandSpec>& table);
    // The exit code of the one that was given; without one, of the table's first entry.
    int run() const;

  private:
    std::vector<std::pair<const CLI::App*, std::function<int()>>> declared_;
};

// `boot` and the clients that act on the device it boots.
std::vector<SubcommandSpec> bootedSubcommands();

}  // namespace sim
