// What the iOS 7/8 kernel and dyld demand of a library before they map and link it: a code
// signature the kernel can register, segments that the release's dyld can place, no load
// command that dyld must understand and does not, and linked libraries that the platform
// provides at a compatibility version high enough. A file that breaks a rule is refused with the
// reason dyld gives. A page whose hash is wrong is no refusal: the kernel finds it only when the
// page is paged in, so the rules answer which pages those are.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// What the kernel will make of the file's 4 KiB pages once they are paged in.
struct PageVerdicts {
    // Pages whose hash is wrong: tainted, so their first read or execution kills the process.
    std::vector<std::uint32_t> tainted;
    // Pages from this one on have no hash (all of them when there is no signature): mapped
    // executable, their first read or execution kills the process.
    std::uint32_t hashedPages = 0;
};

// Throws LoadRefused with dyld's reason when `file`, at `path` on the device, breaks a rule;
// else answers the verdicts on its pages.
PageVerdicts checkLoaderRules(const MachOFile& file, std::string_view path,
                              const PlatformLibraries& platform, DyldRelease dyld);

}  // namespace device::machine
