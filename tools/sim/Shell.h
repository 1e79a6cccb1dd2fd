// The interactive shell: the scenario commands typed one by one on one device, with line
// editing, history and `help`; a bad line is reported and the shell goes on.
#pragma once

#include "tools/sim/Runner.h"

namespace sim {

// Answers 0 when the input ends (or on `quit`), 1 when an expectation failed on the way.
int runShell(const RunOptions& options);

}  // namespace sim
