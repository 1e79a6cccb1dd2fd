// The settings keys that the extension and the switch read from the settings file: one table,
// from which the simulator's help, `show settings`, the check of `prefs set` and the README's
// section of the keys are all written.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace device::settings {

enum class KeyType { boolean, number, string };

// When a changed value is followed: read from the file at its use, it counts at the next use;
// read from the in-memory copy or a cached value, only after the settings-changed notification.
enum class TakesEffect { atNextUse, afterNotification };

struct SettingsKey {
    std::string_view key;
    KeyType type;
    std::string_view missing;  // how a missing key reads: "off", "0.0", "no URL"
    std::string_view does;
    TakesEffect switcher;  // iOS 8
    TakesEffect slider;    // iOS 7
};

// Every key, in the order a user meets them.
std::span<const SettingsKey> settingsKeys();
// The entry of exactly that key; nullptr for any other name (a keep entry, a typo).
const SettingsKey* findSettingsKey(std::string_view key);
std::string_view typeName(KeyType type);
std::string_view effectName(TakesEffect effect);

// The README's table of the keys, as Markdown.
std::string settingsKeysMarkdown();

}  // namespace device::settings
