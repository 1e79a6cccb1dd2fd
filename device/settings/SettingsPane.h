// The extension's settings pane, as the Settings application runs it, and the other programs
// that touch the same files: the settings file, and the settings organiser's two files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "device/foundation/Foundation.h"
#include "host/SettingsFile.h"

namespace device::settings {

inline constexpr std::string_view kSettingsFilePath = host::kSettingsPath;
inline constexpr std::string_view kSettingsChangedNotification = "com.quorvale.ferrowick.prefs";

// One value of the settings file: a boolean, an integer, a real or a text.
using SettingValue = PlainValue;

// ---- The settings pane: each change rewrites the file atomically, traces `settings-written`
// (by "settings-pane"), then posts the settings-changed notification. A file that is not a
// readable property list is replaced by one holding only the change.

void setSetting(const std::string& key, const SettingValue& value);
void removeSetting(const std::string& key);
// Keep entries: a boolean keyed by the application's bundle identifier; unkeep writes false.
void keepApp(const std::string& bundleId);
void unkeepApp(const std::string& bundleId);
// Leaves an empty settings dictionary.
void clearSettings();

// ---- Another program: the same file, changed without any notification (traced with
// by "other-program").

void fileSet(const std::string& key, const SettingValue& value);
void fileRemove(const std::string& key);
void fileDelete();
// Bytes that are no property list.
void fileGarbage();
// The form in which later writes store the file; a readable file is rewritten in it at once.
void setFileFormat(PlistFormat format);
PlistFormat fileFormat();

// A value as boolValue reads it, as a switch shows it: a number is on when not zero, a text when
// it reads as a true boolean ("YES", "true", or a number that is not zero); nothing is off.
bool settingIsOn(const std::optional<SettingValue>& value);

// The value that the file holds now for the key; nullopt when the file, the key or a value of
// one of the four kinds is missing.
std::optional<SettingValue> settingValue(const std::string& key);

// ---- Programs outside SpringBoard that keep their values in a preferences domain's store (the
// Settings application, the application list), inside an event of the run loop.

// The store's value for the key, read without counting as SpringBoard's read; nullopt as
// settingValue() has it.
std::optional<SettingValue> storedValue(std::string_view storePath, const std::string& key);

// Reads each store once and answers any number of its keys, for a reader of many keys (a page of
// the Settings application): a page then costs one read and parse per store, and one lookup per
// cell. What it read lives in the autorelease pool in front while it was asked.
class StoreReader {
  public:
    std::optional<SettingValue> value(std::string_view storePath, const std::string& key);

  private:
    std::map<std::string, id, std::less<>> stores_;
};
// Sets the key in the store, rewriting it atomically (traced `settings-written` by `by`), then
// posts the notification when one is named.
void writeStoredValue(std::string_view storePath, const std::string& key, const SettingValue& value,
                      const char* by, const std::string& notification);

// ---- The settings organiser's files.

inline constexpr std::string_view kOrganiserLibraryPath =
    "/Library/MobileSubstrate/DynamicLibraries/PreferenceOrganizer2.dylib";
inline constexpr std::string_view kOrganiserPreferencesPath =
    "/var/mobile/Library/Preferences/net.mossgarth.preferenceorganizer2.plist";

enum class OrganiserPreferences { showTweaksTrue, showTweaksFalse, missingKey, absent, garbage };

// The library is an empty placeholder with no filter beside it, so the substrate never opens it.
void setOrganiserLibrary(bool present);
void setOrganiserPreferences(OrganiserPreferences preferences);

}  // namespace device::settings
