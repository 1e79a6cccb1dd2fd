#include "device/settings/DeviceFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "device/system/FileSystem.h"

namespace device::settings {

std::optional<std::string> peekDeviceFile(std::string_view devicePath) {
    const std::optional<std::filesystem::path> path = fileSystem().hostPath(devicePath);
    std::error_code error;
    if (!path || !std::filesystem::is_regular_file(*path, error)) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeDeviceFile(std::string_view devicePath, std::string_view bytes) {
    const std::string path(devicePath);
    fileSystem().makeFolder(path.substr(0, path.rfind('/')));
    return fileSystem().writeAtomically(devicePath, bytes);
}

}  // namespace device::settings
