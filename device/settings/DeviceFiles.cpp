#include "device/settings/DeviceFiles.h"

#include "device/system/FileSystem.h"

namespace device::settings {

std::optional<std::string> peekDeviceFile(std::string_view devicePath) {
    return fileSystem().peek(devicePath);
}

bool writeDeviceFile(std::string_view devicePath, std::string_view bytes) {
    const std::string path(devicePath);
    fileSystem().makeFolder(path.substr(0, path.rfind('/')));
    return fileSystem().writeAtomically(devicePath, bytes);
}

}  // namespace device::settings
