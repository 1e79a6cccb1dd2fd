// What the iOS 7/8 kernel and dyld demand of a library before they map it: the arm64 CPU, only
// load commands that the iOS 7 dyld knows, a SHA-1 code signature whose every page hash holds,
// and linked libraries that the platform provides at a compatibility version high enough. A
// file that breaks a rule is refused with the reason dyld gives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "device/machine/MachOFile.h"

namespace device::machine {

// One library of the platform as its firmware gives it; versions packed as in a load command.
struct PlatformLibrary {
    std::uint32_t currentVersion = 0, compatibilityVersion = 0;
};

// The platform's libraries by install name.
using PlatformLibraries = std::map<std::string, PlatformLibrary, std::less<>>;

// The table of the phone build's platform libraries, compiled in from phone/PlatformLibraries.tsv.
const PlatformLibraries& platformLibraries();

// Reads a table in that file's form (stub, install name, current, compatibility, source; one tab
// between columns; '#' comments); throws std::invalid_argument naming the line that is wrong.
PlatformLibraries readPlatformLibraries(std::string_view text);

// Throws LoadRefused with dyld's reason when `file`, at `path` on the device, breaks a rule.
void checkLoaderRules(const MachOFile& file, std::string_view path,
                      const PlatformLibraries& platform);

}  // namespace device::machine
