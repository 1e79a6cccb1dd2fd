// The settings keys that the extension and the switch read from the settings file: one table,
// from which the simulator's help, `show settings`, the check of `prefs set` and
// docs/scenarios.md's section of the keys are all written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/foundation/PlainValue.h"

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

// The value that the settings pane stores for the key from a typed text: a boolean from
// true/false, yes/no, on/off or 1/0 (in any case); a number from a decimal, an integer kept as an
// integer; a text as it stands. Nothing when the text is no value of the key's type.
std::optional<PlainValue> typedValue(const SettingsKey& entry, std::string_view text);
// The values a key of the type takes, as a refusal names them.
std::string_view acceptedValues(KeyType type);

// The table of the keys in docs/scenarios.md, as Markdown.
std::string settingsKeysMarkdown();

}  // namespace device::settings
