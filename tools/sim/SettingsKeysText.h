// The settings keys in the simulator's words: their help, each key's line in `show settings`,
// and the key a mistyped name most likely meant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device/settings/SettingsKeys.h"
#include "tools/sim/Scenario.h"

namespace sim {

// Every key with its type, how it reads when missing, what it does and when a change counts.
std::string settingsKeysHelp();

// One key's entry in `show settings`: its value now, or how it reads when missing.
std::string settingsKeyLine(const device::settings::SettingsKey& entry,
                            const std::optional<std::string>& valueNow);

// The key a mistyped name meant: the same letters in another case, else the fewest edits when
// they are at most a third of the name; nullptr when none is that close.
const device::settings::SettingsKey* closestSettingsKey(std::string_view name);

// Whether a value of the settings file reads as on, as the extension's boolValue reads it.
bool readsAsOn(const Value& value);

}  // namespace sim
