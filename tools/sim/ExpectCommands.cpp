// The `expect` commands: each compares what the device shows now (or what it did since the
// previous expect of its kind) with what the scenario says, and fails the scenario otherwise.
#include <algorithm>
#include <cstdio>

#include "device/springboard/SpringBoard.h"
#include "device/system/Trace.h"
#include "device/uikit/UIKit.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/DeviceView.h"
#include "tools/sim/Session.h"
#include "tools/sim/SettingsKeysText.h"

namespace sim {
namespace sb = device::springboard;

namespace {

// The listed words, or none for the single word `none`.
std::vector<std::string> expectedList(const Arguments& arguments) {
    if (arguments.size() == 0) arguments.fail("list what you expect, or write none");
    std::vector<std::string> expected = arguments.texts(0);
    if (expected == std::vector<std::string>{"none"}) return {};
    return expected;
}

// Lists compare in order; when only the order differs, the failure says so.
void compareLists(const Arguments& arguments, std::vector<std::string> expected,
                  std::vector<std::string> seen) {
    if (expected == seen) return;
    std::string expectedText = listText(expected), seenText = listText(seen);
    std::sort(expected.begin(), expected.end());
    std::sort(seen.begin(), seen.end());
    throw ExpectationFailed(arguments.command(), expectedText, seenText,
                            expected == seen ? "only the order differs: the list is compared in "
                                               "order, so write it as seen"
                                             : "");
}

// One word or `none` against what the device shows.
void compareOne(const Arguments& arguments, const std::optional<std::string>& seen) {
    arguments.requireCount(1, 1);
    std::optional<std::string> expected;
    if (arguments.word(0).quoted || arguments.text(0) != "none") expected = arguments.text(0);
    if (expected != seen)
        throw ExpectationFailed(arguments.command(), expected.value_or("none"),
                                seen.value_or("none"));
}

// The `field` of each `event` recorded since the previous expect of this kind.
std::vector<std::string> recordedSince(Session& session, const std::string& event,
                                       const char* field) {
    std::size_t& cursor = session.traceCursor(event);
    std::vector<std::string> found;
    for (const device::TraceEvent& recorded : device::trace().named(event, cursor)) {
        found.push_back(recorded.fields.value(field, ""));
    }
    cursor = device::trace().recorded();
    return found;
}

void expectRunning(Session&, const Arguments& arguments) {
    compareLists(arguments, expectedList(arguments), sb::runningApps());
}

void expectQuit(Session& session, const Arguments& arguments) {
    compareLists(arguments, expectedList(arguments), recordedSince(session, "app-quit", "app"));
}

void expectOpened(Session& session, const Arguments& arguments) {
    compareLists(arguments, expectedList(arguments), recordedSince(session, "url-opened", "url"));
}

// "kill@281,517.0,29x31" written the way the device's buttons are: "kill@281,517,29x31".
std::string normalisedButton(const Arguments& arguments, const std::string& written) {
    char kind[32];
    double x, y, width, height;
    int used = 0;
    if (std::sscanf(written.c_str(), "%31[a-z-]@%lf,%lf,%lfx%lf%n", kind, &x, &y, &width, &height,
                    &used) != 5 ||
        used != static_cast<int>(written.size())) {
        arguments.fail("\"" + written + "\" is no button such as kill@281,517,29x31");
    }
    device::ButtonInfo button{nil, kind, CGRectMake(x, y, width, height), 0, "", false};
    return buttonText(button);
}

void expectButtons(Session&, const Arguments& arguments) {
    std::vector<std::string> expected;
    for (const std::string& written : expectedList(arguments))
        expected.push_back(normalisedButton(arguments, written));
    std::vector<std::string> seen;
    for (const device::ButtonInfo& button : switcherButtons()) seen.push_back(buttonText(button));
    compareLists(arguments, expected, seen);
}

void expectAlert(Session&, const Arguments& arguments) {
    id alert = device::visibleAlert();
    compareOne(arguments,
               alert ? std::optional(device::alertContentOf(alert).title) : std::nullopt);
}

// Whether a screen of the device shows: "shown" or "hidden", as the line names it.
void expectShown(const Arguments& arguments, const std::string& what, bool showing) {
    arguments.requireCount(1, 1);
    bool shown = arguments.choice(0, {"shown", "hidden"}) == 0;
    if (shown != showing) {
        throw ExpectationFailed(arguments.command(), what + (shown ? " shown" : " hidden"),
                                what + (showing ? " shown" : " hidden"));
    }
}

void expectSwitcher(Session&, const Arguments& arguments) {
    expectShown(arguments, "switcher", sb::switcherShowing());
}

void expectControlCenter(Session&, const Arguments& arguments) {
    expectShown(arguments, "controlcenter", sb::controlCenterShowing());
}

void expectFront(Session&, const Arguments& arguments) {
    compareOne(arguments, sb::frontApp());
}

bool sameValue(const Value& expected, const Value& seen) {
    auto numeric = [](const Value& value) -> std::optional<double> {
        if (const long long* integer = std::get_if<long long>(&value))
            return static_cast<double>(*integer);
        if (const double* real = std::get_if<double>(&value)) return *real;
        return std::nullopt;
    };
    if (numeric(expected) && numeric(seen)) return *numeric(expected) == *numeric(seen);
    return expected == seen;
}

// The value the line expects: for a settings key, the words that `prefs set` takes for its type
// (yes, on, 1 for a boolean); else, or when quoted, the value as the line reads it.
Value expectedSetting(const Arguments& arguments, const std::string& key) {
    const device::settings::SettingsKey* entry = device::settings::findSettingsKey(key);
    if (entry != nullptr && !arguments.word(1).quoted) {
        if (std::optional<Value> typed = device::settings::typedValue(*entry, arguments.text(1)))
            return *typed;
    }
    return arguments.value(1);
}

// A key the file does not hold, which is no settings key nor an application's identifier, is
// most likely a mistyped settings key.
std::string keyHint(const std::string& key, bool present) {
    if (present || device::settings::findSettingsKey(key) != nullptr ||
        key.find('.') != std::string::npos)
        return "";
    const device::settings::SettingsKey* closest = closestSettingsKey(key);
    return closest ? "\"" + key + "\" is no settings key: did you mean " +
                         std::string(closest->key) + "?"
                   : "";
}

void expectSetting(Session&, const Arguments& arguments) {
    arguments.requireCount(2, 2);
    const std::string& key = arguments.text(0);
    std::optional<Value> expected;
    if (arguments.word(1).quoted || arguments.text(1) != "absent")
        expected = expectedSetting(arguments, key);
    std::optional<SettingsEntries> entries = settingsFileEntries();
    bool present = false;
    std::optional<Value> seen;
    for (const auto& [name, value] : entries.value_or(SettingsEntries{})) {
        if (name == key) std::tie(present, seen) = std::tuple(true, value);
    }
    std::string seenText = !entries   ? "no settings file"
                           : !present ? "absent"
                           : seen     ? describe(*seen)
                                      : "a value no scenario can write";
    bool holds = expected ? present && seen && sameValue(*expected, *seen) : !present;
    if (!holds)
        throw ExpectationFailed(arguments.command(),
                                key + " " + (expected ? describe(*expected) : "absent"),
                                key + " " + seenText, keyHint(key, present));
}

// The rule by which the last kill pass that quit applications left the application running.
void expectSpared(Session&, const Arguments& arguments) {
    arguments.requireCount(2, 2);
    static const char* const kReasons[] = {"first-in-list", "kept", "current-app", "playing",
                                           "none"};
    const std::string expected =
        arguments.text(0) + " " +
        kReasons[arguments.choice(
            1, {kReasons[0], kReasons[1], kReasons[2], kReasons[3], kReasons[4]})];
    const std::vector<sb::SparedApp> spared = sb::sparedByLastPass();
    std::string seen = spared.empty() ? "no kill pass has quit an application" : "";
    std::vector<std::string> others;
    for (const sb::SparedApp& one : spared) {
        if (one.app == arguments.text(0)) seen = one.app + " " + one.reason;
        others.push_back(one.app);
    }
    if (seen.empty()) seen = arguments.text(0) + " quit (the pass spared " + listText(others) + ")";
    if (seen != expected) throw ExpectationFailed(arguments.command(), expected, seen);
}

}  // namespace

std::vector<CommandSpec> expectCommands() {
    return {
        {"expect running", "expect running ID...|none",
         "the switcher's running applications, in order", expectRunning},
        {"expect quit", "expect quit ID...|none",
         "the applications quit since the previous expect quit, in order", expectQuit, true,
         "app-quit"},
        {"expect buttons", "expect buttons KIND@X,Y,WxH...|none",
         "the buttons in the switcher's container now (KIND: kill, big-left, big-right, other)",
         expectButtons},
        {"expect opened", "expect opened URL...|none",
         "the URLs opened since the previous expect opened", expectOpened, true, "url-opened"},
        {"expect alert", "expect alert \"TITLE\"|none", "the alert on screen", expectAlert},
        {"expect switcher", "expect switcher shown|hidden", "whether the switcher shows",
         expectSwitcher},
        {"expect controlcenter", "expect controlcenter shown|hidden",
         "whether Control Center shows", expectControlCenter},
        {"expect front", "expect front ID|none", "the application in front", expectFront},
        {"expect setting", "expect setting KEY VALUE|absent", "an entry of the settings file",
         expectSetting},
        {"expect spared", "expect spared ID first-in-list|kept|current-app|playing|none",
         "the rule by which the last kill pass that quit applications left ID running",
         expectSpared},
    };
}

}  // namespace sim
