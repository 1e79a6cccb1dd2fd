#include "device/system/LibraryOpening.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <vector>

#include "device/MachineLibrary.h"
#include "device/profile/Profile.h"
#include "device/system/FileSystem.h"
#include "device/system/SpringBoardCrash.h"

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

std::optional<std::string> openLibrary(std::string_view devicePath) {
    if (profile().build == Build::forPhone) return loadPhoneImage(devicePath);
    OpenFile file = fileSystem().open(devicePath);
    if (!file) return "no regular file below the device root";
    std::string name = "/proc/self/fd/" + std::to_string(file.fd());
    // Known before it opens, so that a crash of its initialisers is seen as its own.
    openedLibraries().push_back({std::move(file), name, std::string(devicePath)});
    if (dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        openedLibraries().pop_back();
        return std::string(dlerror());
    }
    return std::nullopt;
}

std::string_view libraryDevicePath(std::string_view loaderName) {
    for (const OpenedLibrary& library : openedLibraries()) {
        if (library.loaderName == loaderName) return library.devicePath;
    }
    return loaderName;
}

// Read from the return addresses of the stack: the crash has not unwound yet when it is made.
bool loadedCodeOnStack() {
    constexpr int kDeepest = 128;
    void* frames[kDeepest];
    const int count = backtrace(frames, kDeepest);
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
        if (isMachineFile(info.dli_fname)) return true;
        for (const OpenedLibrary& library : openedLibraries()) {
            if (library.loaderName == info.dli_fname) return true;
        }
    }
    return false;
}

}  // namespace device
