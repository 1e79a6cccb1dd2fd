#include "device/system/Caller.h"

#include <dlfcn.h>

#include <string_view>

#include "device/MachineLibrary.h"
#include "device/system/LibraryOpening.h"

namespace device {

std::string callerName(const void* returnAddress) {
    Dl_info info{};
    if (dladdr(returnAddress, &info) == 0 || info.dli_fname == nullptr) return "device";
    std::string_view file = libraryDevicePath(info.dli_fname);
    // A call from the phone build's code arrives through the machine's bridge (libffi's call,
    // or a trap of the machine itself).
    if (file.find("libffi") != std::string_view::npos ||
        file.find("libFerrowickMachine") != std::string_view::npos)
        file = emulatedCallerPath();
    if (file.find("/Library/MobileSubstrate/DynamicLibraries/") != std::string_view::npos) {
        return "extension";
    }
    if (file.find("/Library/Switches/") != std::string_view::npos) return "switch";
    return "device";
}

}  // namespace device
