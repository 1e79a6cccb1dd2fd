#include "tools/sim/SettingsKeys.h"

namespace sim {

const std::vector<SettingsKey>& settingsKeys() {
    static const std::vector<SettingsKey> keys = {
        {"enable", "boolean", "off",
         "the extension's master switch: kill buttons are placed only while it is on; shown as "
         "the switch's state"},
        {"AutoHide", "boolean", "off",
         "close the switcher after a kill; hide it again after the switch's kill"},
        {"Left", "boolean", "off (right corner)",
         "place the kill button in the lower left corner instead of the lower right"},
        {"BigButtons", "boolean", "off",
         "place the pair of big buttons instead of the kill button"},
        {"KillMusic", "boolean", "off", "the kill also quits the application playing media"},
        {"currentApp", "boolean", "off", "the kill spares the application most recently in front"},
        {"btnHeight", "number", "0.0",
         "points by which the kill button is moved up from the bottom edge"},
        {"btnWidth", "number", "0.0",
         "points by which the kill button is moved in from its side edge"},
        {"legacy", "boolean", "off", "use the Legacy- set of button images"},
        {"Hidebutton", "boolean", "off",
         "build the kill buttons but do not place them in the switcher"},
        {"isAction", "boolean", "off",
         "a long press on a kill button kills, then opens the urlScheme URL a second later"},
        {"urlScheme", "string", "iOS 8: the empty string; iOS 7: none",
         "the URL that the long press opens"},
    };
    return keys;
}

}  // namespace sim
