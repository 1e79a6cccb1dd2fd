// Opening a library of the device at run time, as the substrate and the switch host do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

// The modes that the phone's callers of dlopen pass, in the phone's values: the substrate's
// RTLD_LAZY, and CFBundle's RTLD_NOW | RTLD_LOCAL | RTLD_FIRST for the switch host's bundles.
inline constexpr int kSubstrateOpenMode = 0x1;
inline constexpr int kBundleOpenMode = 0x2 | 0x4 | 0x100;

// Opens the library file below the device root and loads it through its descriptor, so that
// no link or rename can swap in a file from elsewhere between the check and the load. A device
// of the Linux build loads only the build's own shared objects, checked byte for byte against
// the build's files; on a device of the phone build, the machine loads it as Mach-O, as dlopen
// with `phoneMode` would. Answers nothing when it loaded, else why not.
std::optional<std::string> openLibrary(std::string_view devicePath, int phoneMode);

// The device path of a library that openLibrary loaded, given the file name that the dynamic
// loader reports for it; any other name as it stands.
std::string_view libraryDevicePath(std::string_view loaderName);

}  // namespace device
