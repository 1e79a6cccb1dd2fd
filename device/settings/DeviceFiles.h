// File access of the programs outside SpringBoard (the settings pane and the like): their reads
// are not SpringBoard's, so they are not counted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device::settings {

// The file's bytes, or nullopt when it is absent or unreadable.
std::optional<std::string> peekDeviceFile(std::string_view devicePath);
// Makes the file's folder when needed and replaces the file atomically.
bool writeDeviceFile(std::string_view devicePath, std::string_view bytes);

}  // namespace device::settings
