// Apple's arm64 procedure-call rules: integers and pointers in x0..x7, floating values and
// homogeneous aggregates in v0..v7, other aggregates up to 16 bytes in general registers and
// larger ones by reference (x8 for a result), `ret` through x30, and sp 16-byte aligned at a
// call.
#pragma once

#include "device/machine/CallingConvention.h"

// The register numbers are Unicorn's, from its header only: the rules need no engine to place
// a signature.

namespace device::machine {

const CallingConvention& arm64Convention();

}  // namespace device::machine
