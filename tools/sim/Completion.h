// Bash completion for ferrowick-sim, written from its own table of subcommands and options, so
// that it offers exactly what the program takes.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace sim {

// A script for bash: `source <(ferrowick-sim completion)` or a file in bash-completion's folder.
std::string bashCompletion(const CLI::App& program);

}  // namespace sim
