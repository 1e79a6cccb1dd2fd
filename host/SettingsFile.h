// What both deliverables share of the settings: the file, its preferences domain, the two
// notifications, and reading the file whole.
#pragma once

#include "host/FoundationCalls.h"

namespace host {

inline constexpr char kSettingsPath[] =
    "/var/mobile/Library/Preferences/com.quorvale.ferrowickpreferences.plist";
inline constexpr const char* kSettingsDomain = "com.quorvale.ferrowickpreferences";
inline constexpr const char* kSettingsChangedNotification = "com.quorvale.ferrowick.prefs";
inline constexpr const char* kSwitchOnNotification = "com.quorvale.vantrel-on";

inline id settingsPath() {
    return constantString<kSettingsPath>();
}

// The settings file as it is on disk now: a new autoreleased dictionary, or nil.
inline id readSettingsFile(const char* dictionaryClass = "NSDictionary") {
    return send<id>(lookUpClass(dictionaryClass), "dictionaryWithContentsOfFile:"_sel,
                    settingsPath());
}

// A settings key, made once: settingsKey<"AutoHide">().
template <SelectorName Key>
inline id settingsKey() {
    return constantString<Key>();
}

}  // namespace host
