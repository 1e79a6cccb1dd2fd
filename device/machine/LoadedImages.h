// The images the machine has mapped: where each lies, its slide, and what a fault report or the
// lazy binder asks of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device/machine/Cpu.h"
#include "device/machine/MachOFile.h"

namespace device::machine {

struct LoadedImage {
    std::string path;
    Address begin = 0, end = 0;  // the mapped span
    std::int64_t slide = 0;
    Address textBegin = 0, textEnd = 0;             // __TEXT,__text, slid
    Address stubsBegin = 0, stubsEnd = 0;           // __TEXT,__stubs, slid
    std::map<std::uint64_t, std::string> symbols;   // unslid
    std::map<std::uint32_t, Binding> lazyBindings;  // by the offset the stub helper pushes
    std::map<std::uint32_t, Address> lazyTargets;   // resolved at load time
    // dyld's reason for each lazy binding that cannot be resolved, which its first call meets.
    std::map<std::uint32_t, std::string> lazyFailures;
};

// Registers an image, once mapped; the first one also installs the CPU's symbolizer and lazy
// binder.
LoadedImage& addLoadedImage(LoadedImage image);

// The image whose span holds `address`; nullptr for none.
const LoadedImage* imageHolding(Address address);
// The image loaded from `devicePath`; nullptr for none.
const LoadedImage* imageAt(std::string_view devicePath);

}  // namespace device::machine
