// The --build option of run, shell, demo and boot: which build of the deliverables the device
// runs, "linux" (the default) or "phone".
#pragma once

#include <CLI/CLI.hpp>

#include "device/profile/Profile.h"

namespace sim {

void addBuildOption(CLI::App& command, device::Build& build);

}  // namespace sim
