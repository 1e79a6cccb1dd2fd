// The phone build's machine: the loader and the CPU that run the shipped arm64 files on the
// simulated device. It is a library of its own (libFerrowickMachine.so), opened with dlopen only
// when a device runs the phone build, so the Linux build never loads the emulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace device::machine {

// Loads the Mach-O library at devicePath as the phone's dlopen with `mode` (RTLD_LAZY 0x1,
// RTLD_NOW 0x2, ...) would: checks it against the loader's rules, maps it, binds its imports to
// the simulated platform (the lazy ones at their first call, unless RTLD_NOW) and runs its
// initialisers in order. Answers nothing when it loaded, else dlerror's text. A fault that the
// phone meets only once the image is mapped (a write dyld cannot make, a page the kernel
// rejects) is a SpringBoardCrash.
std::optional<std::string> loadImage(std::string_view devicePath, int mode);

// The library's entry, which the device finds with dlsym under this name: a pointer to loadImage.
using LoadImageEntry = std::optional<std::string> (*)(std::string_view devicePath, int mode);
inline constexpr const char* kLoadImageEntryName = "ferrowickLoadImage";

// The device path of the image whose emulated code made the call now running on the host (for
// the device's record of who wrote a file); empty when the call did not come from emulated code.
std::string_view emulatedCaller();
using CallerEntry = std::string_view (*)();
inline constexpr const char* kCallerEntryName = "ferrowickEmulatedCaller";

// What the platform exports to a shipped file (Imports.h: platformExports).
using PlatformExportsEntry = std::vector<std::pair<std::string, std::string>> (*)();
inline constexpr const char* kPlatformExportsEntryName = "ferrowickPlatformExports";

// The bench's exact count of one image's own code, while counting is on.
struct EmulatedCount {
    std::uint64_t textInstructions = 0;  // executed in its __text
    std::uint64_t stubInstructions = 0;  // in its __stubs: the jumps to the imports
    std::uint64_t messageSends = 0;      // calls of objc_msgSend, objc_msgSendSuper and _stret
};

// Counts from zero in the image loaded from devicePath; false when none is.
bool startCounting(std::string_view devicePath);
// Stops counting and answers what was counted in that image.
EmulatedCount stopCounting(std::string_view devicePath);
using StartCountingEntry = bool (*)(std::string_view devicePath);
using StopCountingEntry = EmulatedCount (*)(std::string_view devicePath);
inline constexpr const char* kStartCountingEntryName = "ferrowickStartCounting";
inline constexpr const char* kStopCountingEntryName = "ferrowickStopCounting";

}  // namespace device::machine
