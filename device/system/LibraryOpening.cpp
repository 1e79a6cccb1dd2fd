#include "device/system/LibraryOpening.h"

#include <dlfcn.h>

#include <vector>

#include "device/MachineLibrary.h"
#include "device/profile/Profile.h"
#include "device/system/FileSystem.h"

namespace device {

namespace {

struct OpenedLibrary {
    OpenFile file;
    std::string loaderName;  // "/proc/self/fd/N"
    std::string devicePath;
};

// The loader knows a library by the name it was opened under: each descriptor stays open for
// the life of the process, so that no later library is given the same name.
std::vector<OpenedLibrary>& openedLibraries() {
    static std::vector<OpenedLibrary> opened;
    return opened;
}

}  // namespace

std::optional<std::string> openLibrary(std::string_view devicePath, int phoneMode) {
    if (profile().build == Build::forPhone) return loadPhoneImage(devicePath, phoneMode);
    OpenFile file = fileSystem().open(devicePath);
    if (!file) return "no regular file below the device root";
    std::string name = "/proc/self/fd/" + std::to_string(file.fd());
    if (dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) return std::string(dlerror());
    openedLibraries().push_back({std::move(file), std::move(name), std::string(devicePath)});
    return std::nullopt;
}

std::string_view libraryDevicePath(std::string_view loaderName) {
    for (const OpenedLibrary& library : openedLibraries()) {
        if (library.loaderName == loaderName) return library.devicePath;
    }
    return loaderName;
}

}  // namespace device
