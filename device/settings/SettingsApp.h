// The Settings application: its first page lists the entries of PreferenceLoader's folder; an
// entry opens its pane, whose specifiers it interprets as the Preferences framework does, and a
// link to AppList's controller opens the list of installed applications, each with a switch.
// Values are read through the cell's preferences domain, falling back to its "default"; a change
// rewrites the domain's store and posts the cell's notification.
#pragma once

#include <optional>
#include <string>

#include "device/screen/Scene.h"

namespace device::settings {

// ---- Opening it. Each is one event of the run loop; bad input throws std::invalid_argument or
// std::logic_error naming the problem, before anything happens.

// The user taps Settings on the home screen: it comes to the front on its first page, or, with
// an entry's label, on that entry's pane (as "prefs:root=LABEL" opens it).
void openSettings(const std::string& entry = {});
// The page that a "prefs:" address opens, given the text after "prefs:" ("root=Ferrowick",
// "root=Tweaks&path=Ferrowick", ""); an address naming no entry opens the first page. Called as
// Settings comes to the front for the address.
void showSettingsAddress(const std::string& address);

// ---- What the user does on the page in front. Settings must be in front.

// A switch cell of the pane, by its key: turned to the other state.
void settingsToggle(const std::string& key);
// A text cell of the pane, by its key: its text replaced by what is typed, as the cell's
// keyboard lets it be typed.
void settingsType(const std::string& key, const std::string& text);
// A link row: an entry of the first page, or the pane's link to the application list.
void settingsLink(const std::string& label);
// An application's switch in the application list.
void settingsKeep(const std::string& bundleId, bool keep);
// The navigation bar's back button.
void settingsBack();
// Scrolls the page by about a screen, down (positive) or up.
void settingsScroll(int screens);

// ---- What it shows.

// The page Settings shows when it is in front; nullopt when it is not in front.
std::optional<screen::SettingsPage> settingsPage();

}  // namespace device::settings
