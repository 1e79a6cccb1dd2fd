// The kill pass on a bench device, and the least work it must do: the keep entries read and
// looked up with libplist, and SpringBoard's own quits, sent directly.
#pragma once

#include "bench/BenchDevice.h"

namespace bench {

// Registers "pass", "floor-keep", "floor-quits" and "floor-parse" for the device. The pass
// and the floors count their heap allocations for one run ("allocations").
void registerKillPass(BenchDevice& device);

}  // namespace bench
