// The kill pass on a bench device, and the host's own quits that it sends, replayed directly.
#pragma once

#include "bench/BenchDevice.h"

namespace bench {

// Registers "pass", "floor-quits", "floor-lookups" and "floor-parse" for the device.
void registerKillPass(BenchDevice& device);

}  // namespace bench
