// The phone build's machine (libFerrowickMachine.so, beside the device's own library), opened the
// first time the device loads a Mach-O library, so that the Linux build never loads it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace device {

// Registers the machine as the device's runner of Mach-O libraries (system/EmulatedCode.h), as a
// device of the phone build boots: it loads each library as dlopen with the phone's RTLD_ mode
// would (the reason it refuses is dlerror's text, or why the machine itself could not be
// opened), names the emulated caller of a call that comes through it, and owns its frames of a
// crash's stack.
void registerMachine();

// Every symbol that the platform exports to a phone-build file, as (library, symbol), from the
// machine's own table; or why the machine could not be opened.
std::variant<std::vector<std::pair<std::string, std::string>>, std::string> platformExports();

// An entry of the machine by its C name, once the machine is open (the bench's instruction
// counts); nullptr before.
void* machineEntry(const char* name);

}  // namespace device
