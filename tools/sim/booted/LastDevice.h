// Where the clients find the device booted last: a file in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state) holding its address.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sim {

std::filesystem::path lastDeviceFile();
void rememberLastDevice(const std::string& address);
// Forgets it, when it still names this address.
void forgetLastDevice(const std::string& address);
std::optional<std::string> lastDevice();

}  // namespace sim
