#include "device/system/TraceEvents.h"

#include <array>

#include "host/UIKitCalls.h"

namespace device {

namespace {

// Built as the library loads; read only once the device runs.
const std::array<TraceEventSpec, 46> kSpecs{{
    {"device-booted", {"ios", "generation"}, "the device started (generation: switcher or slider)"},
    {"app-installed", {"app", "name", "schemes"}, "an application was installed"},
    {"library-loaded",
     {"path", "build"},
     "the substrate loaded an extension library (build: linux or phone, which build it came "
     "from)"},
    {"library-skipped",
     {"path", "reason"},
     "the substrate left a library out (its filter, or why it could not open)"},
    {"switch-loaded",
     {"switch", "class", "path", "title", "glyph"},
     "the switch host loaded a switch bundle (title and glyph: what Control Center shows, "
     "null for none)"},
    {"switch-skipped", {"path", "reason"}, "the switch host left a bundle out"},
    {"app-launched",
     {"app", "background"},
     "an application started, in front or in the background"},
    {"front-app", {"app"}, "the application in front changed (null: the home screen)"},
    {"app-quit",
     {"app", "via", "index"},
     "SpringBoard quit an application, by display item or by index (null for a display item)"},
    {"spared",
     {"app", "reason"},
     "a kill pass that quit applications left this one running (reason: first-in-list, kept, "
     "current-app, playing, or none when no rule explains it), read off the device once the "
     "pass is over"},
    {"quit-ignored", {"app", "via", "index"}, "a quit request named no running application"},
    {"media", {"app", "playing"}, "media started or stopped"},
    {"orientation", {"orientation"}, "the status bar orientation changed"},
    {"touch",
     {"gesture", "x", "y", "view", "app"},
     "the user tapped, held or swiped the screen at a point: what the touch found there "
     "(kill, left, right, card, home-card, icon, dock-icon) and its application"},
    {"device-locked", {}, "the device was locked"},
    {"device-unlocked", {}, "the device was unlocked"},
    {"control-center-shown", {}, "Control Center opened"},
    {"control-center-dismissed",
     {"animated", "showing", "by"},
     "Control Center was asked to close (showing: it was open; by: request, user, home, "
     "switcher, lock, app-launch)"},
    {"switcher-shown", {}, "the switcher opened"},
    {"switcher-hidden", {"by"}, "the switcher closed (by: home, tap, force-dismiss, ...)"},
    {"force-dismiss",
     {"animated", "showing"},
     "the switcher was asked to close (showing: it was open)"},
    {"button-added",
     {"kind", "frame", "mask", "image", "longPress"},
     "a button was placed in a view"},
    {"button-removed",
     {"kind", "frame", "mask", "image", "longPress"},
     "a button was taken out of its view"},
    {"url-opened",
     {"url", "app", "pane", "deferred"},
     "a URL was opened (pane: the Settings pane it names, null for another application; "
     "deferred: held until the unlock)"},
    {"url-unhandled", {"url"}, "no application opens that URL"},
    {"url-deferred", {"url", "app"}, "a URL waits for the device to be unlocked"},
    {"alert-shown", {"title", "message", "buttons"}, "an alert came on screen"},
    {"alert-dismissed",
     {"index", "animated", "shown"},
     "an alert was dismissed with a button index (shown: it was on screen)"},
    {"notification", {"name"}, "a Darwin notification was posted"},
    {"settings-written",
     {"path", "by", "ok", "garbage", "reason"},
     "the settings file, or another preferences store, was written (by: settings-pane, "
     "settings-app, applist, other-program; garbage: bytes that are no property list), or "
     "not (ok false, with the reason)"},
    {"settings-deleted", {"path", "by"}, "the settings file was deleted"},
    {"settings-page",
     {"title", "page"},
     "the Settings application shows a page (page: list, pane or app-list)"},
    {"settings-value",
     {"key", "value", "from"},
     "a cell of the page shown read its value (from: domain, default or none)"},
    {"settings-changed",
     {"key", "value", "cell"},
     "the user changed a cell of the Settings application"},
    {"preference-set",
     {"domain", "key", "value", "ok", "reason"},
     "a key of the preferences domain was written, or refused (ok false, with the reason)"},
    {"organiser-library",
     {"path", "present"},
     "the settings organiser's library was laid or taken away"},
    {"organiser-preferences",
     {"path", "value"},
     "the settings organiser's preferences file changed"},
    {"switch-unsupported",
     {"switch", "action", "reason"},
     "the switch host could not ask the switch for an action"},
    {"switch-applied", {"switch", "state"}, "the switch host applied a state to the switch"},
    {"switch-action", {"switch"}, "the switch host ran the switch's action"},
    {"switch-alternate",
     {"switch"},
     "the switch host ran the switch's alternate action (a long press)"},
    {"springboard-crashed",
     {"reason"},
     "SpringBoard crashed (reason: the crash, such as \"unrecognized selector sent to "
     "instance\" or an emulated fault); a loaded library's crash that the substrate catches "
     "is followed by springboard-restarted in safe mode"},
    {"package-installed",
     {"file"},
     "a package was installed into the device's root as dpkg installs it (file: its name)"},
    {"springboard-restarted",
     {"safe-mode", "reason"},
     "SpringBoard started again on the same device: after a respring (reason: respring), or "
     "in the substrate's safe mode, with no library loaded, after a loaded library crashed it "
     "(reason: the crash)"},
    {"scenario-started", {"file"}, "with run --json: a scenario file starts, on a fresh device"},
    {"expect-failed",
     {"file", "line", "expected", "seen"},
     "with run --json: an expect did not hold"},
}};

// The names of a view's autoresizing mask bits, lowest first.
std::string maskNames(long long mask) {
    static const char* const bits[] = {"flexible-left", "flexible-width",  "flexible-right",
                                       "flexible-top",  "flexible-height", "flexible-bottom"};
    if (mask == 0) return "none";
    std::string names;
    for (int bit = 0; bit < 6; ++bit) {
        if ((mask & (1LL << bit)) != 0)
            names += (names.empty() ? "" : "|") + std::string(bits[bit]);
    }
    if ((mask & ~0x3FLL) != 0) names += (names.empty() ? "" : "|") + std::to_string(mask & ~0x3FLL);
    return names;
}

std::string switchStateName(long long state) {
    static const char* const names[] = {"off", "on", "indeterminate"};
    return state >= 0 && state < 3 ? names[state] : std::to_string(state);
}

// A text as one word, or quoted with its quotes, backslashes and line breaks escaped, so that
// an event stays one line whatever its fields hold (dyld's multi-line reasons among them).
std::string quotedWhenNeeded(const std::string& text) {
    if (!text.empty() && text.find_first_of(" \t\n\r\"\\") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '\t')
            quoted += "\\t";
        else
            quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    }
    return quoted + "\"";
}

std::string plainValue(const nlohmann::ordered_json& value) {
    if (value.is_string()) return quotedWhenNeeded(value.get<std::string>());
    if (value.is_array()) {
        std::string text;
        for (const auto& item : value) text += (text.empty() ? "" : ",") + plainValue(item);
        return "[" + text + "]";
    }
    return value.dump();
}

}  // namespace

std::span<const TraceEventSpec> traceEventSpecs() {
    return kSpecs;
}

const TraceEventSpec* findTraceEventSpec(std::string_view name) {
    for (const TraceEventSpec& spec : kSpecs) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

std::string orientationName(long orientation) {
    switch (orientation) {
        case host::kUIInterfaceOrientationPortrait:
            return "portrait";
        case host::kUIInterfaceOrientationPortraitUpsideDown:
            return "upside-down";
        case host::kUIInterfaceOrientationLandscapeRight:
            return "landscape-right";
        case host::kUIInterfaceOrientationLandscapeLeft:
            return "landscape-left";
        default:
            return "unknown";
    }
}

std::string readableFieldValue(std::string_view event, std::string_view field,
                               const nlohmann::ordered_json& value) {
    if (value.is_number_integer()) {
        long long number = value.get<long long>();
        if (field == "mask") return maskNames(number);
        if (field == "state" && event == "switch-applied") return switchStateName(number);
        if (field == "orientation") return orientationName(static_cast<long>(number));
    }
    return plainValue(value);
}

std::string traceEventsMarkdown() {
    std::string table = "| event | fields | what happened |\n|---|---|---|\n";
    for (const TraceEventSpec& spec : kSpecs) {
        std::string fields;
        for (std::string_view field : spec.fields)
            fields += (fields.empty() ? "`" : ", `") + std::string(field) + "`";
        table += "| `" + std::string(spec.name) + "` | " + (fields.empty() ? "—" : fields) + " | " +
                 std::string(spec.what) + " |\n";
    }
    return table;
}

}  // namespace device
