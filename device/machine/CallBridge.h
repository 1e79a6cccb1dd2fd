// Calls that cross between the host and the emulated code, by type encoding, in both
// directions: the emulated caller's registers become a libffi call of a host function, and a
// host call of an emulated function becomes registers and a run of the CPU.
#pragma once

#include <string_view>

#include "device/machine/Cpu.h"
#include "device/machine/Signature.h"

namespace device::machine {

using HostFunction = void (*)();

// The signature of `encoding` under the CPU's procedure-call rules.
const Signature& signatureOf(std::string_view encoding, EncodingOrigin origin);

// Calls `function` with the arguments that `in` holds as the emulated caller placed them;
// answers the result registers.
CallRegisters callHost(HostFunction function, const Signature& signature, const CallRegisters& in);

// A host function of `signature` that runs the emulated function at `entry` (one per entry and
// signature, kept for the life of the process).
HostFunction hostCallable(Address entry, const Signature& signature);

// The emulated entry behind a host function that hostCallable made; 0 for any other.
Address emulatedEntryOf(HostFunction function);

// An address the emulated code can call for a host function of `signature`: the emulated entry
// itself when the function is one of ours, else a trap that calls it.
Address emulatedCallable(HostFunction function, const Signature& signature);

}  // namespace device::machine
