#include "tools/sim/Demo.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "tools/sim/Artifacts.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

// The demo, with {ios} and {tag} filled in per device.
constexpr const char* kDemo =
    R"(say "== A device on iOS {ios}, with the Ferrowick extension and its Control Center switch installed:"
device ios {ios}
say "Five applications are installed:"
app install com.example.mail "Mail"
app install com.example.notes "Notes"
app install com.example.music "Music"
app install com.example.camera "Camera"
app install com.example.maps "Maps"
say "The settings pane turns the extension on (enable), with AutoHide, sparing the app in front (currentApp) and a long press that opens https://example.org/news (isAction, urlScheme), and keeps Notes. Each change is written, then announced:"
prefs set enable true
prefs set AutoHide true
prefs set currentApp true
prefs set isAction true
prefs set urlScheme "https://example.org/news"
prefs keep com.example.notes
say "Mail, Notes, Music, Camera and Maps are opened in turn, and Music plays; Maps ends in front:"
app launch com.example.mail
app launch com.example.notes
app launch com.example.music
media play com.example.music
app launch com.example.camera
app launch com.example.maps
expect running com.example.maps com.example.camera com.example.music com.example.notes com.example.mail
expect front com.example.maps
say "A double press on the home button opens the switcher, and the kill button is placed in its lower right corner:"
switcher show
expect switcher shown
expect buttons kill@291,537,29x31
render {tag}-switcher-before.png
render {tag}-strip-before.png strip
say "A tap on it quits every app but the spared: Maps (in front), Music (playing), Notes (kept). Then AutoHide closes the switcher:"
tap kill
expect quit com.example.camera com.example.mail
expect running com.example.maps com.example.music com.example.notes
expect switcher hidden
say "The switcher is opened once more for a picture of its strip after the kill beside the one before, and closed again:"
switcher show
render {tag}-kill.png strip beside {tag}-strip-before.png
switcher hide
say "Camera and Maps are opened again. A long press on the kill button kills in the same way:"
app launch com.example.camera
app launch com.example.maps
switcher show
hold kill
expect quit com.example.camera
expect opened none
say "One second later the long press opens the chosen URL, in Safari:"
wait 1
expect opened https://example.org/news
expect front com.apple.mobilesafari
say "The switch in Control Center kills too, also from a locked device. Camera and Maps are opened, the device is locked and Control Center shown:"
app launch com.example.camera
app launch com.example.maps
lock
controlcenter show
expect switch on
say "Turned off, the switch finds the device locked: it asks Settings to open, which waits for the unlock:"
switch off
expect quit none
say "The user unlocks, and Settings opens:"
unlock
say "1.35 seconds after the first attempt, the switch tries again and kills:"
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

// The simulator as the user would type it from here: relative when it lies below this folder.
std::string simulatorCommand() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    fs::path relative = fs::relative(program, fs::current_path(error), error);
    if (!error && !relative.empty() && *relative.begin() != "..") return relative.string();
    return program.string();
}

// The examples where they are: installed beside the artwork, else in the source's examples/.
std::string examplesPattern() {
    std::error_code error;
    const fs::path installed = installedExamplesFolder();
    return fs::is_directory(installed, error) ? (installed / "*.scn").string() : "examples/*.scn";
}

// What each picture of the demo shows, by its name after the tag.
constexpr std::pair<const char*, const char*> kPictures[] = {
    {"switcher-before", "the screen before the kill, with the kill button"},
    {"strip-before", "the whole strip of cards before the kill"},
    {"kill", "the whole strip of cards before the kill (left) and after it (right)"},
};

// Every picture the demo's scenario renders, both tags on one line, with what it shows; read
// off the scenario itself, so that no picture it writes goes unlisted.
std::string picturesSummary() {
    std::string text;
    std::istringstream lines(kDemo);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("render {tag}-")) continue;
        const std::string name = line.substr(13, line.find(".png") - 13);
        const char* shows = "";
        for (const auto& [picture, what] : kPictures)
            if (name == picture) shows = what;
        text += "  ios8-" + name + ".png, ios7-" + name + ".png\n      " + shows + "\n";
    }
    return text;
}

std::string nextSteps() {
    const std::string examples = "run " + examplesPattern() + " --out /tmp/pictures";
    const std::pair<std::string, const char*> steps[] = {
        {"shell", "type the commands yourself (help, help prefs)"},
        {examples, "the examples, each checking itself"},
        {"help run", "every option of run; README.md shows a first scenario"},
    };
    std::string text = "\nWhat to try next:\n";
    for (const auto& [arguments, what] : steps)
        text += "  " + simulatorCommand() + " " + arguments + "\n      " + what + "\n";
    return text;
}

}  // namespace

ScenarioText demoScenario(const std::string& ios, const std::string& tag) {
    return ScenarioText{"demo (iOS " + ios + ")",
                        filled(filled(kDemo, "{ios}", ios), "{tag}", tag)};
}

int runDemo(const std::filesystem::path& out, device::Build build) {
    RunOptions options;
    options.out = out;
    options.build = build;
    int worst = kAllHeld;
    for (const auto& [ios, tag] : {std::pair{"8.4", "ios8"}, std::pair{"7.1", "ios7"}}) {
        worst = std::max(worst, runScenarioInChild(demoScenario(ios, tag), options));
        std::cout << '\n';
    }
    std::cout << "Pictures of the switcher are in " << std::filesystem::absolute(out).string()
              << ":\n"
              << picturesSummary()
              << (worst == kAllHeld ? "Every expectation of the demo held.\n"
                                    : "The demo FAILED: see the messages above.\n")
              << nextSteps();
    return worst;
}

}  // namespace sim
