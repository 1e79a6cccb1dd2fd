// The interactive shell: the scenario commands typed one by one on one device, with line
// editing, history and `help`; a bad line is reported and the shell goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/Runner.h"

namespace sim {

class Session;

// What tab completion offers after `line` (the complete words left of the word being typed):
// the next word of a command's name, or what its usage allows there: settings keys after
// `prefs set`, the device's applications where an ID goes, the choices of `tap`, `show`, ...
std::vector<std::string> shellCompletions(const Session* session, std::string_view line);

// Answers 0 when the input ends (or on `quit`), 1 when an expectation failed on the way.
int runShell(const RunOptions& options);

}  // namespace sim
