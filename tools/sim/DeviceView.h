// What the simulator reads off the booted device for `show` and `expect`, in scenario words.
#pragma once

#include <objc/runtime.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/uikit/UIKit.h"
#include "host/SettingsFile.h"
#include "tools/sim/Scenario.h"

namespace sim {

inline constexpr const char* kSettingsFile = host::kSettingsPath;

// "kill@281,517,29x31", as `expect buttons` writes a button.
std::string buttonText(const device::ButtonInfo& button);
// The buttons in the switcher's container view now.
std::vector<device::ButtonInfo> switcherButtons();

// The settings file's entries in file order, read without counting as a read of the device;
// nullopt when the file is absent or no dictionary.
using SettingsEntries = std::vector<std::pair<std::string, std::optional<Value>>>;
std::optional<SettingsEntries> settingsFileEntries();

// "a, b, c", or "none" for no items.
std::string listText(const std::vector<std::string>& items);
std::string numberText(double number);

}  // namespace sim
