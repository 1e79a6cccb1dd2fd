// The keys of the settings file, as the settings pane offers them: each with its type, what a
// missing key reads as, and what it does.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct SettingsKey {
    std::string key;
    std::string type;     // "boolean", "number" or "string"
    std::string missing;  // what a missing key reads as
    std::string meaning;
};

const std::vector<SettingsKey>& settingsKeys();

}  // namespace sim
