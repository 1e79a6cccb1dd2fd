#include "device/settings/SettingsKeys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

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

bool sameWord(std::string_view text, std::string_view word) {
    return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

std::optional<PlainValue> booleanOf(std::string_view text) {
    for (std::string_view yes : {"true", "yes", "on", "1"})
        if (sameWord(text, yes)) return PlainValue(true);
    for (std::string_view no : {"false", "no", "off", "0"})
        if (sameWord(text, no)) return PlainValue(false);
    return std::nullopt;
}

// Digits with at most one point and a leading minus: no exponent, no hexadecimal, no inf or nan,
// which the number readers would otherwise take.
bool isDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (std::count(text.begin(), text.end(), '.') > 1) return false;
    bool digits = std::any_of(text.begin(), text.end(),
                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    return digits && std::all_of(text.begin(), text.end(), [](char c) {
               return c == '.' || std::isdigit(static_cast<unsigned char>(c));
           });
}

std::optional<PlainValue> numberOf(std::string_view text) {
    if (!isDecimal(text)) return std::nullopt;
    const char* end = text.data() + text.size();
    long long integer = 0;
    auto whole = std::from_chars(text.data(), end, integer);
    if (whole.ec == std::errc() && whole.ptr == end) return PlainValue(integer);
    double real = 0.0;
    auto decimal = std::from_chars(text.data(), end, real, std::chars_format::fixed);
    if (decimal.ec != std::errc() || decimal.ptr != end || !std::isfinite(real))
        return std::nullopt;
    return PlainValue(real);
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

std::optional<PlainValue> typedValue(const SettingsKey& entry, std::string_view text) {
    switch (entry.type) {
        case KeyType::boolean:
            return booleanOf(text);
        case KeyType::number:
            return numberOf(text);
        case KeyType::string:
            return PlainValue(std::string(text));
    }
    return std::nullopt;
}

std::string_view acceptedValues(KeyType type) {
    switch (type) {
        case KeyType::boolean:
            return "true or false, yes or no, on or off, 1 or 0";
        case KeyType::number:
            return "a decimal number, such as 20 or 12.5";
        case KeyType::string:
            return "any text";
    }
    return "?";
}

std::string settingsKeysMarkdown() {
    std::string table =
        "| key | type | missing reads as | what it does | a change counts, iOS 8 | iOS 7 |\n"
        "|---|---|---|---|---|---|\n";
    for (const SettingsKey& entry : kKeys) table += markdownRow(entry);
    return table;
}

}  // namespace device::settings
