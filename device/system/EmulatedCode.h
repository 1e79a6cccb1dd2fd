// The code that runs the phone build's Mach-O libraries, as the file layer and the caller's name
// ask it without knowing what it is: whatever runs them registers itself as the device boots.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

struct EmulatedCode {
    // Loads the Mach-O library at devicePath as dlopen with the phone's `mode` would: nothing when
    // it loaded, else the reason.
    std::optional<std::string> (*loadImage)(std::string_view devicePath, int mode);
    // For a call that returns into the library the dynamic loader names `loaderName`: when that
    // library carries the emulated code's calls into the device, the device path of the library
    // whose emulated code made the call now running (empty when none runs); otherwise nothing.
    std::optional<std::string_view> (*callerThrough)(std::string_view loaderName);
    // Whether the library the dynamic loader names `loaderName` runs the emulated code, so that
    // a crash with it on the stack is one of a loaded library.
    bool (*runsEmulatedCode)(std::string_view loaderName);
};

// Registered once as a device boots to run Mach-O libraries; never for the Linux build.
void registerEmulatedCode(const EmulatedCode& code);

// What was registered, or nullptr on a device that runs only native libraries.
const EmulatedCode* emulatedCode();

}  // namespace device
