#include "device/system/Caller.h"

#include <dlfcn.h>

#include <optional>
#include <string_view>

#include "device/system/EmulatedCode.h"
#include "device/system/LibraryOpening.h"

namespace device {

std::string callerName(const void* returnAddress) {
    Dl_info info{};
    if (dladdr(returnAddress, &info) == 0 || info.dli_fname == nullptr) return "device";
    std::string_view file = libraryDevicePath(info.dli_fname);
    // A call from the phone build's code arrives through the code that runs it.
    if (const EmulatedCode* emulated = emulatedCode()) {
        if (std::optional<std::string_view> caller = emulated->callerThrough(info.dli_fname))
            file = *caller;
    }
    if (file.find("/Library/MobileSubstrate/DynamicLibraries/") != std::string_view::npos) {
        return "extension";
    }
    if (file.find("/Library/Switches/") != std::string_view::npos) return "switch";
    return "device";
}

}  // namespace device
