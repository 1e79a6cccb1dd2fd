// The settings panes that the Settings application lists, read as PreferenceLoader and the
// Preferences framework read them: each property list of /Library/PreferenceLoader/Preferences
// is one entry (its "entry" dictionary) and one pane (its "title" and "items" specifiers).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/foundation/PlainValue.h"

namespace device::settings {

inline constexpr std::string_view kPreferenceLoaderFolder = "/Library/PreferenceLoader/Preferences";

// A section of the application list: its title, footer, and which applications it lists (its
// predicate "isSystemApplication = TRUE" or "= FALSE"; none: every application).
struct AppListSection {
    std::string title;
    std::string footer;
    std::optional<bool> systemApplications;
};

// The application list's controller, configured by the keys of the link that opens it.
struct AppListOptions {
    std::string settingsPath;   // ALSettingsPath
    std::string keyPrefix;      // ALSettingsKeyPrefix: the key of an application is prefix + ID
    std::string notification;   // ALChangeNotification
    bool defaultValue = false;  // ALSettingsDefaultValue
    std::vector<AppListSection> sections;  // ALSectionDescriptors
};

enum class CellType { group, toggle, text, link, appList, other };

// One specifier of a pane.
struct Specifier {
    CellType type = CellType::other;
    std::string cell;  // as the file names it: "PSSwitchCell"
    std::string label;
    std::string key;
    std::string defaults;                // the preferences domain
    std::optional<PlainValue> fallback;  // "default"
    std::string notification;            // PostNotification
    std::string footer;                  // footerText of a group
    std::string keyboard;  // "numbers", "URL", ... of a text cell; "" the plain keyboard
    std::string autoCaps;  // "none", "sentences", "words", "all"
    AppListOptions appList;
};

struct Pane {
    std::string file;   // the entry's device path
    std::string entry;  // the label the Settings application lists it under
    std::string title;
    std::vector<Specifier> items;
};

// The panes of the folder in name order; a file that is no readable property list, or has no
// "entry" with a label, is left out, as PreferenceLoader leaves it out.
std::vector<Pane> installedPanes();

// Where a preferences domain keeps its values; nullopt for a name that is no domain (empty, or
// holding anything but letters, digits, '.', '-' and '_'), which therefore names no file.
std::optional<std::string> domainStorePath(const std::string& domain);

}  // namespace device::settings
