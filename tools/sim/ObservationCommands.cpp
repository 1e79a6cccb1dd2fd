// Commands that show what the device holds now: `show`, `render`, and the narration `say`
// and `help`.
#include <ostream>

#include "device/Screen.h"
#include "device/profile/Models.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "device/system/TraceEvents.h"
#include "device/uikit/UIKit.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/DeviceView.h"
#include "tools/sim/Session.h"
#include "tools/sim/SettingsKeysText.h"

namespace sim {
namespace sb = device::springboard;

namespace {

void showApps(std::ostream& out) {
    for (const device::InstalledApp& app : sb::installedApps()) {
        out << "  " << app.bundleId << "  \"" << app.name << "\"";
        if (!app.schemes.empty()) out << "  schemes " << listText(app.schemes);
        out << '\n';
    }
    out << "  running: " << listText(sb::runningApps())
        << "\n  front: " << sb::frontApp().value_or("none") << '\n';
}

void showButtons(std::ostream& out) {
    std::vector<device::ButtonInfo> buttons = switcherButtons();
    if (buttons.empty()) out << "  no buttons in the switcher\n";
    for (const device::ButtonInfo& button : buttons) {
        out << "  " << buttonText(button) << "  mask "
            << device::readableFieldValue("button-added", "mask", button.mask) << "  image "
            << button.image << (button.longPress ? "  long press" : "") << '\n';
    }
}

// Every settings key with its value now, then the keep entries and any other key of the file.
void showSettings(std::ostream& out) {
    std::optional<SettingsEntries> entries = settingsFileEntries();
    if (!entries) out << "  no settings file (or none that reads as a dictionary)\n";
    auto valueText = [](const std::optional<Value>& value) {
        return value ? describe(*value) : "(a value no scenario can write)";
    };
    for (const device::settings::SettingsKey& key : device::settings::settingsKeys()) {
        std::optional<std::string> now;
        for (const auto& [name, value] : entries.value_or(SettingsEntries{}))
            if (name == key.key) now = valueText(value);
        out << settingsKeyLine(key, now);
    }
    for (const auto& [name, value] : entries.value_or(SettingsEntries{})) {
        if (device::settings::findSettingsKey(name) != nullptr) continue;
        bool kept = value && readsAsOn(*value);
        out << "  " << name << " = " << valueText(value)
            << (kept ? "  (an application kept from a kill)"
                     : "  (no settings key: a keep entry that keeps nothing, or a stray key)")
            << '\n';
    }
}

void showState(std::ostream& out) {
    const device::Profile& profile = device::profile();
    const device::Model& model = device::modelOf(profile);
    out << "  " << model.title << " (" << model.name << "): " << device::cpuName(profile.cpu)
        << ", screen " << profile.screenWidth << "x" << profile.screenHeight << " points at "
        << device::screenScale(profile) << "x\n";
    out << "  clock " << device::secondsText(device::runLoop().now(), 0) << " s, "
        << device::runLoop().pendingTimers() << " delayed call(s) pending\n"
        << "  iOS " << profile.ios << ", switcher " << (sb::switcherShowing() ? "shown" : "hidden")
        << ", front " << sb::frontApp().value_or("none") << ", "
        << (sb::deviceLocked() ? "locked" : "unlocked") << ", Control Center "
        << (sb::controlCenterShowing() ? "shown" : "hidden") << ", orientation "
        << device::orientationName(device::statusBarOrientation()) << '\n'
        << "  media "
        << (sb::mediaPlaying() ? "playing in " + sb::nowPlayingApp().value_or("?")
                               : std::string("stopped"))
        << ", alert "
        << (device::visibleAlert()
                ? "\"" + device::alertContentOf(device::visibleAlert()).title + "\""
                : "none")
        << '\n';
}

void show(Session& session, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    static void (*const printers[])(std::ostream&) = {showApps, showButtons, showSettings,
                                                      showState};
    printers[arguments.choice(0, {"apps", "buttons", "settings", "state"})](session.report());
}

// The scene of `render FILE strip [beside EARLIER]`: the switcher's whole strip of cards now,
// with the strip drawn earlier into EARLIER to its left.
device::screen::Scene stripScene(Session& session, const Arguments& arguments) {
    arguments.choice(1, {"strip"});
    if (!sb::switcherShowing()) arguments.fail("the switcher is hidden: no strip of cards to draw");
    device::screen::Scene strip = device::currentScene();
    strip.wholeStrip = true;
    device::screen::Scene drawn = strip;
    if (arguments.size() == 4) {
        arguments.choice(2, {"beside"});
        auto earlier = session.strips().find(arguments.text(3));
        if (earlier == session.strips().end())
            arguments.fail("no strip was drawn into \"" + arguments.text(3) + "\" before");
        drawn.earlier.push_back(earlier->second);
    } else if (arguments.size() != 2) {
        arguments.fail("render FILE.png strip takes beside EARLIER.png or nothing after it");
    }
    session.strips()[arguments.text(0)] = strip;
    return drawn;
}

void render(Session& session, const Arguments& arguments) {
    arguments.requireCount(1, 4);
    std::string error;
    const std::optional<std::vector<unsigned char>> png =
        arguments.size() == 1 ? device::screenshotPng(&error)
                              : device::scenePng(stripScene(session, arguments), &error);
    if (!png) arguments.fail(error);
    const std::filesystem::path file =
        session.writePicture(arguments.text(0), std::string(png->begin(), png->end()));
    session.report() << "  picture: " << file.string() << '\n';
}

void say(Session& session, const Arguments& arguments) {
    std::string line;
    for (const std::string& text : arguments.texts(0)) line += (line.empty() ? "" : " ") + text;
    session.report() << "\n>> " << line << '\n';
}

void help(Session& session, const Arguments& arguments) {
    std::string name;
    for (const std::string& word : arguments.texts(0)) name += (name.empty() ? "" : " ") + word;
    session.report() << (name.empty() ? helpText() : helpText(name));
    if (name == "prefs" || name == "prefs set") session.report() << settingsKeysHelp();
}

}  // namespace

std::vector<CommandSpec> observationCommands() {
    return {
        {"show", "show apps|buttons|settings|state", "prints what is there now", show},
        {"render", "render FILE.png [strip [beside EARLIER.png]]",
         "draws the screen at twice its point size into FILE.png below --out; strip: the "
         "switcher's whole strip of cards instead, beside the strip drawn into EARLIER.png",
         render},
        {"say", "say \"TEXT\"", "prints a line of narration", say, false},
        {"help", "help [COMMAND]",
         "lists the commands, or the commands whose name starts with COMMAND", help, false},
    };
}

}  // namespace sim
