#include "device/settings/SettingsKeys.h"

#include <array>

namespace device::settings {

namespace {

constexpr TakesEffect next = TakesEffect::atNextUse;
constexpr TakesEffect later = TakesEffect::afterNotification;

constexpr std::array kKeys{
    SettingsKey{"enable", KeyType::boolean, "off",
                "the extension's master switch: without it no kill button is placed, and the "
                "switch shows off",
                next, later},
    SettingsKey{"AutoHide", KeyType::boolean, "off",
                "closes the switcher after a kill (and again after the switch's kill)", later,
                later},
    SettingsKey{"currentApp", KeyType::boolean, "off",
                "a kill spares the application last in front", next, next},
    SettingsKey{"KillMusic", KeyType::boolean, "off",
                "a kill also quits the application that plays media", later, later},
    SettingsKey{"Left", KeyType::boolean, "off",
                "puts the kill button in the lower left corner instead of the lower right", later,
                later},
    SettingsKey{"BigButtons", KeyType::boolean, "off",
                "places the two big buttons in the lower corners instead of the kill button", later,
                later},
    SettingsKey{"Hidebutton", KeyType::boolean, "off",
                "builds the buttons but places none in the switcher", next, later},
    SettingsKey{"btnHeight", KeyType::number, "0.0",
                "points by which the kill button moves up from the bottom edge", next, next},
    SettingsKey{"btnWidth", KeyType::number, "0.0",
                "points by which the kill button moves in from its side edge", next, next},
    SettingsKey{"legacy", KeyType::boolean, "off", "draws the buttons with the Legacy- images",
                later, later},
    SettingsKey{"isAction", KeyType::boolean, "off",
                "a long press on a button kills, then opens urlScheme one second later", later,
                later},
    SettingsKey{"urlScheme", KeyType::string, "no URL", "the URL that the long press opens", later,
                later},
};

std::string markdownRow(const SettingsKey& entry) {
    return "| `" + std::string(entry.key) + "` | " + std::string(typeName(entry.type)) + " | " +
           std::string(entry.missing) + " | " + std::string(entry.does) + " | " +
           std::string(effectName(entry.switcher)) + " | " + std::string(effectName(entry.slider)) +
           " |\n";
}

}  // namespace

std::span<const SettingsKey> settingsKeys() {
    return kKeys;
}

const SettingsKey* findSettingsKey(std::string_view key) {
    for (const SettingsKey& entry : kKeys) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

std::string_view typeName(KeyType type) {
    switch (type) {
        case KeyType::boolean:
            return "boolean";
        case KeyType::number:
            return "number";
        case KeyType::string:
            return "text";
    }
    return "?";
}

std::string_view effectName(TakesEffect effect) {
    return effect == TakesEffect::atNextUse ? "at the next use" : "after the notification";
}

std::string settingsKeysMarkdown() {
    std::string table =
        "| key | type | missing reads as | what it does | a change counts, iOS 8 | iOS 7 |\n"
        "|---|---|---|---|---|---|\n";
    for (const SettingsKey& entry : kKeys) table += markdownRow(entry);
    return table;
}

}  // namespace device::settings
