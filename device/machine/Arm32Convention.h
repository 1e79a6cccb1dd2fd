// iOS's procedure-call rules for 32-bit ARM code (the APCS variant that the armv7 slice is built
// for): the arguments a sequence of 4-byte words in r0..r3 and then on the stack at sp, sp + 4,
// ..., an 8-byte value in two words with no even-register alignment, split between r3 and the
// stack when it comes to that; floating values in core registers; a result in r0 (r0:r1 for 8
// bytes), or, for any structure but a one-word integer-like one, through a hidden pointer that
// the caller passes as the first word; `bx lr` returns; sp 4-byte aligned at a call.
#pragma once

#include "device/machine/CallingConvention.h"

// The register numbers are Unicorn's, from its header only: the rules need no engine to place
// a signature.

namespace device::machine {

const CallingConvention& arm32Convention();

}  // namespace device::machine
