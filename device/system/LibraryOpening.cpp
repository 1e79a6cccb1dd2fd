#include "device/system/LibraryOpening.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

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

// A Mach-O file, thin (64-bit) or fat, is the phone build's: the machine loads it.
bool isMachO(const OpenFile& file) {
    unsigned char magic[4] = {};
    if (pread(file.fd(), magic, sizeof magic, 0) != sizeof magic) return false;
    const std::uint32_t little =
        magic[0] | magic[1] << 8 | magic[2] << 16 | static_cast<std::uint32_t>(magic[3]) << 24;
    return little == 0xfeedfacf || little == 0xbebafeca;
}

using MachineLoad = bool (*)(const char* devicePath, std::size_t length, std::string* refusal);
using MachineCaller = const char* (*)();

struct Machine {
    void* library = nullptr;
    MachineCaller caller = nullptr;
};

Machine& machine() {
    static Machine opened;
    return opened;
}

// The machine library lies beside the device's own, and is opened the first time a Mach-O file
// loads, so that a device of the Linux build never maps the emulator.
MachineLoad machineLoad() {
    static MachineLoad load = [] {
        Dl_info self{};
        dladdr(reinterpret_cast<void*>(&openLibrary), &self);
        std::string path = self.dli_fname ? self.dli_fname : "";
        path = path.substr(0, path.rfind('/') + 1) + "libFerrowickMachine.so";
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            throw std::runtime_error("the phone build's machine: " + std::string(dlerror()));
        machine().library = library;
        machine().caller =
            reinterpret_cast<MachineCaller>(dlsym(library, "ferrowickMachineCaller"));
        return reinterpret_cast<MachineLoad>(dlsym(library, "ferrowickMachineLoad"));
    }();
    return load;
}

}  // namespace

std::optional<std::string> openLibrary(std::string_view devicePath) {
    OpenFile file = fileSystem().open(devicePath);
    if (!file) return "no regular file below the device root";
    if (isMachO(file)) {
        std::string refusal;
        if (!machineLoad()(devicePath.data(), devicePath.size(), &refusal)) return refusal;
        return std::nullopt;
    }
    std::string name = "/proc/self/fd/" + std::to_string(file.fd());
    if (dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) return std::string(dlerror());
    openedLibraries().push_back({std::move(file), std::move(name), std::string(devicePath)});
    return std::nullopt;
}

void* machineEntry(const char* name) {
    return machine().library == nullptr ? nullptr : dlsym(machine().library, name);
}

std::string_view emulatedCallerPath() {
    return machine().caller == nullptr ? std::string_view() : machine().caller();
}

std::string_view libraryDevicePath(std::string_view loaderName) {
    for (const OpenedLibrary& library : openedLibraries()) {
        if (library.loaderName == loaderName) return library.devicePath;
    }
    return loaderName;
}

}  // namespace device
