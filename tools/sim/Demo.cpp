#include "tools/sim/Demo.h"

#include <algorithm>
#include <iostream>

namespace sim {

namespace {

// The demo, with {ios} and {tag} filled in per device.
constexpr const char* kDemo = R"(device ios {ios}
say "== A device on iOS {ios}, with the Ferrowick extension and its Control Center switch installed."
app install com.example.mail "Mail"
app install com.example.notes "Notes"
app install com.example.music "Music"
app install com.example.camera "Camera"
app install com.example.maps "Maps"
prefs set enable true
prefs set AutoHide true
prefs set currentApp true
prefs set isAction true
prefs set urlScheme "https://example.org/news"
prefs keep com.example.notes
say "Settings: on, AutoHide, spare the app in front, long press opens https://example.org/news; Notes is kept."
app launch com.example.mail
app launch com.example.notes
app launch com.example.music
media play com.example.music
app launch com.example.camera
app launch com.example.maps
expect running com.example.maps com.example.camera com.example.music com.example.notes com.example.mail
expect front com.example.maps
say "Music is playing and Maps is in front. A double press on the home button opens the switcher:"
switcher show
expect switcher shown
expect buttons kill@291,537,29x31
say "the kill button sits in the lower right corner of the switcher."
render {tag}-switcher-before.png
say "A tap on it quits every app but the spared: Maps (in front), Music (playing), Notes (kept)."
tap kill
expect quit com.example.camera com.example.mail
expect running com.example.maps com.example.music com.example.notes
say "AutoHide closed the switcher after the kill."
expect switcher hidden
switcher show
render {tag}-switcher-after.png
switcher hide
say "A long press kills in the same way, and opens the chosen URL a second later."
app launch com.example.camera
app launch com.example.maps
switcher show
hold kill
expect quit com.example.camera
expect opened none
wait 1
expect opened https://example.org/news
expect front com.apple.mobilesafari
say "The switch in Control Center kills too, also from a locked device: it opens Settings to ask for the unlock,"
say "and tries again 1.35 seconds later."
app launch com.example.camera
app launch com.example.maps
lock
controlcenter show
expect switch on
switch off
expect quit none
unlock
wait 1.35
expect quit com.example.maps com.example.camera com.apple.mobilesafari
expect opened prefs:
expect running com.apple.Preferences com.example.music com.example.notes
say "Unlocked in time: the second attempt quit Maps, Camera and Safari; Settings (now in front), Music and Notes stayed."
)";

std::string filled(std::string text, const std::string& field, const std::string& value) {
    for (std::size_t at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size())) {
        text.replace(at, field.size(), value);
    }
    return text;
}

}  // namespace

ScenarioText demoScenario(const std::string& ios, const std::string& tag) {
    return ScenarioText{"demo (iOS " + ios + ")",
                        filled(filled(kDemo, "{ios}", ios), "{tag}", tag)};
}

int runDemo(const std::filesystem::path& out) {
    RunOptions options;
    options.out = out;
    int worst = kAllHeld;
    for (const auto& [ios, tag] : {std::pair{"8.4", "ios8"}, std::pair{"7.1", "ios7"}}) {
        worst = std::max(worst, runScenarioInChild(demoScenario(ios, tag), options));
        std::cout << '\n';
    }
    std::cout << "Pictures of the switcher before and after the kill are in "
              << std::filesystem::absolute(out).string()
              << ":\n  ios8-switcher-before.png  ios8-switcher-after.png  ios7-switcher-before.png "
                 " ios7-switcher-after.png\n"
              << (worst == kAllHeld ? "Every expectation of the demo held.\n"
                                    : "The demo FAILED: see the messages above.\n");
    return worst;
}

}  // namespace sim
