// The --model option of run, shell and boot: the model of every device of the run, unless its
// scenario's `device` line names one; and the message for a name that is no model.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace sim {

void addModelOption(CLI::App& command, std::optional<std::string>& model);

// `no model "ipone5" (did you mean iphone5? known: iphone4, ...)`.
std::string unknownModel(const std::string& name);

}  // namespace sim
