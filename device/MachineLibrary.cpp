#include "device/MachineLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>

#include "device/machine/Machine.h"
#include "device/system/EmulatedCode.h"

namespace device {

namespace {

constexpr const char* kLibraryName = "libFerrowickMachine.so";

struct Machine {
    void* handle = nullptr;
    machine::LoadImageEntry loadImage = nullptr;
    machine::CallerEntry caller = nullptr;
    std::string error;
};

// Set once the machine is open: the other entries ask only a machine that loaded something.
const Machine* openedMachine = nullptr;

// Opened once for the life of the process; a machine that cannot be opened is not tried again.
const Machine& machineLibrary() {
    static const Machine opened = [] {
        Machine machine;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&registerMachine), &info) == 0 ||
            info.dli_fname == nullptr) {
            machine.error = "cannot find the device library's folder";
            return machine;
        }
        const std::filesystem::path file =
            std::filesystem::path(info.dli_fname).parent_path() / kLibraryName;
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            machine.error = "cannot load the machine: " + std::string(dlerror());
            return machine;
        }
        const auto* entry = static_cast<const machine::LoadImageEntry*>(
            dlsym(handle, machine::kLoadImageEntryName));
        const auto* caller =
            static_cast<const machine::CallerEntry*>(dlsym(handle, machine::kCallerEntryName));
        if (entry == nullptr || caller == nullptr) {
            machine.error = file.string() + " has no " + machine::kLoadImageEntryName;
        } else {
            machine.handle = handle;
            machine.loadImage = *entry;
            machine.caller = *caller;
        }
        return machine;
    }();
    return opened;
}

std::optional<std::string> loadPhoneImage(std::string_view devicePath, int mode) {
    const Machine& machine = machineLibrary();
    openedMachine = &machine;
    if (machine.loadImage == nullptr) return machine.error;
    return machine.loadImage(devicePath, mode);
}

bool isMachineFile(std::string_view loaderName) {
    return std::filesystem::path(loaderName).filename() == kLibraryName;
}

// The phone build's code calls into the device through libffi's call or a trap of the machine.
std::optional<std::string_view> callerThrough(std::string_view loaderName) {
    if (loaderName.find("libffi") == std::string_view::npos && !isMachineFile(loaderName))
        return std::nullopt;
    if (openedMachine == nullptr || openedMachine->caller == nullptr) return std::string_view{};
    return openedMachine->caller();
}

}  // namespace

void registerMachine() {
    registerEmulatedCode({loadPhoneImage, callerThrough, isMachineFile});
}

void* machineEntry(const char* name) {
    if (openedMachine == nullptr || openedMachine->handle == nullptr) return nullptr;
    return dlsym(openedMachine->handle, name);
}

std::variant<std::vector<std::pair<std::string, std::string>>, std::string> platformExports() {
    const Machine& machine = machineLibrary();
    if (machine.handle == nullptr) return machine.error;
    const auto* entry = static_cast<const machine::PlatformExportsEntry*>(
        dlsym(machine.handle, machine::kPlatformExportsEntryName));
    if (entry == nullptr)
        return std::string("the machine has no ") + machine::kPlatformExportsEntryName;
    return (*entry)();
}

}  // namespace device
