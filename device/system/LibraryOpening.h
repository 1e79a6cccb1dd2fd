// Opening a library of the device at run time, as the substrate and the switch host do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

// Opens the library file below the device root and loads it through its descriptor, so that
// no link or rename can swap in a file from elsewhere between the check and the load. Answers
// nothing when it loaded, else why not.
std::optional<std::string> openLibrary(std::string_view devicePath);

// The device path of the phone-build library whose emulated code made the call now running,
// when a call came through the machine; empty otherwise.
std::string_view emulatedCallerPath();

// An entry of the phone build's machine library by its C name, once the machine is open (the
// bench's instruction counts); nullptr before.
void* machineEntry(const char* name);

// The device path of a library that openLibrary loaded, given the file name that the dynamic
// loader reports for it; any other name as it stands.
std::string_view libraryDevicePath(std::string_view loaderName);

}  // namespace device
