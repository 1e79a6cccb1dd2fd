// The phone build's machine (libFerrowickMachine.so, beside the device's own library), opened the
// first time the device loads a Mach-O library, so that the Linux build never loads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace device {

// Loads the Mach-O library at devicePath with the machine, as dlopen with `mode` (the phone's
// RTLD_ values) would; answers nothing when it loaded, else the reason (dlerror's text, or why
// the machine itself could not be opened).
std::optional<std::string> loadPhoneImage(std::string_view devicePath, int mode);

// The device path of the phone-build library whose emulated code made the call now running,
// when a call came through the machine; empty otherwise (and before the machine is open).
std::string_view emulatedCallerPath();

// Every symbol that the platform exports to a phone-build file, as (library, symbol), from the
// machine's own table; or why the machine could not be opened.
std::variant<std::vector<std::pair<std::string, std::string>>, std::string> platformExports();

// Whether the dynamic loader's name of a library is the machine's own file.
bool isMachineFile(std::string_view loaderName);

// An entry of the machine by its C name, once the machine is open (the bench's instruction
// counts); nullptr before.
void* machineEntry(const char* name);

}  // namespace device
