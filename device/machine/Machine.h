// The phone build's machine: the loader and the CPU that run the shipped arm64 files on the
// simulated device. It is a library of its own (libFerrowickMachine.so), opened with dlopen only
// when a device runs the phone build, so the Linux build never loads the emulator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device::machine {

// Loads the Mach-O library at devicePath as the phone's dyld would: checks it against the
// loader's rules, maps it, binds every import to the simulated platform and runs its
// initialisers in order. Answers nothing when it loaded, else the reason dyld would give.
std::optional<std::string> loadImage(std::string_view devicePath);

// The library's entry, which the device finds with dlsym under this name: a pointer to loadImage.
using LoadImageEntry = std::optional<std::string> (*)(std::string_view devicePath);
inline constexpr const char* kLoadImageEntryName = "ferrowickLoadImage";

}  // namespace device::machine
