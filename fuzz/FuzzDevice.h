// The simulated device that a fuzz target drives: booted once per fuzzing process (one device a
// process) in a temporary device root that goes away when the process ends, with a few
// applications installed and running.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/Failure.h"
#include "host/Platform.h"

namespace fuzz {

using Generation = host::Generation;

// The applications the device runs; the last one launched is in front.
const std::vector<std::string>& fuzzApps();

void bootFuzzDevice(Generation generation);

// Brings the device back to where each input starts: the trace empty, the switcher hidden, due
// delayed calls run, every application of fuzzApps() running, the music application playing. Keeps
// the fuzzing process's memory bounded however many inputs it runs.
void resetFuzzDevice();

// A file changed by another program: no notification, no trace.
void replaceDeviceFile(std::string_view devicePath, std::string_view bytes);
std::optional<std::string> deviceFileBytes(std::string_view devicePath);

// Fails when SpringBoard has stopped (a message found no method).
void requireSpringBoardRunning(const char* after);

}  // namespace fuzz
