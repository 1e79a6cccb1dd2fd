// The phone build's cost, measured: the instructions that the emulated kill pass executes in the
// extension's own code, counted exactly under the CPU (so not varying with the machine's load),
// on a 64-bit device (its arm64 slice) and on a 32-bit one (its armv7 slice); and the examples'
// wall time on the phone build beside the Linux build's.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

#include "bench/BenchDevice.h"
#include "bench/Spread.h"

namespace bench {

inline constexpr int kEmulatedApps = 1000;
inline constexpr double kEmulatedInstructionsGoal = 100.0;  // per application, on each CPU
inline constexpr double kPhoneWallTimeGoal = 3.0;           // the examples, against Linux

struct EmulatedPass {
    Generation generation;
    device::CpuKind cpu;
    double textInstructions = 0;  // per application, in the extension's __text
    double stubInstructions = 0;  // per application, in its __stubs (the jumps to imports)
    double messageSends = 0;      // per application
    std::string error;
};

// One pass over kEmulatedApps applications on a phone-build device of its own (a child process)
// whose CPU runs the slice of its kind.
EmulatedPass countEmulatedPass(Generation generation, device::CpuKind cpu);

struct ExamplesTimes {
    Spread linux, phone, ratio;  // seconds, seconds, phone / linux pair by pair
};

// `samples` pairs of `ferrowick-sim run` over every example, on one build and then the other.
ExamplesTimes timeExamplesOnBothBuilds(const std::filesystem::path& simulator, int samples);

void printPhoneBuild(std::ostream& out, const std::vector<EmulatedPass>& passes,
                     const ExamplesTimes& examples);

}  // namespace bench
