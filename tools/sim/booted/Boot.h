// `ferrowick-sim boot`: a device that stays up until `shutdown`, in a process of its own that
// this one watches. `erase` ends that process, which resets the root, and a fresh device boots
// on the same root and port.
#pragma once

#include "tools/sim/booted/BootedDevice.h"

namespace sim {

int runBoot(const BootOptions& options);

}  // namespace sim
