// Commands for the switcher and its buttons.
#include <string>

#include "device/Device.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "device/uikit/UIKit.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/DeviceView.h"
#include "tools/sim/ScreenTouch.h"
#include "tools/sim/Session.h"
#include "tools/sim/SettingsKeysText.h"

namespace sim {
namespace sb = device::springboard;

namespace {

// Read off the file as it is now, without counting as a read of the device.
bool settingOn(const std::string& key) {
    for (const auto& [name, value] : settingsFileEntries().value_or(SettingsEntries{}))
        if (name == key) return value && readsAsOn(*value);
    return false;
}

// Why the showing switcher holds no button of that kind, and what would place one.
std::string whyNoButton(const std::string& kind) {
    std::string none = "the switcher holds no " + kind + " button: ";
    if (!device::profile().withExtension)
        return none + "the extension is not installed (the device was booted without extension)";
    if (!settingOn("enable"))
        return none + "the extension is off (\"enable\" is off; prefs set enable true turns it on)";
    if (settingOn("Hidebutton"))
        return none + "\"Hidebutton\" is on (prefs set Hidebutton false shows the buttons)";
    if (kind == "kill" && settingOn("BigButtons"))
        return none +
               "the big buttons stand in its place (\"BigButtons\" is on: tap left or right)";
    if (kind != "kill" && !settingOn("BigButtons"))
        return none + "the kill button stands alone (\"BigButtons\" is off: tap kill)";
    return none +
           "the buttons are placed as the switcher opens (switcher hide, then switcher show; on "
           "iOS "
           "7 a change counts after the notification, which prefs sends)";
}

// The button that `kill`, `left` or `right` names, in the showing switcher's container.
id buttonNamed(const Arguments& arguments) {
    arguments.requireCount(1, 1);
    static const char* const kinds[] = {"kill", "big-left", "big-right"};
    const char* kind = kinds[arguments.choice(0, {"kill", "left", "right"})];
    if (!sb::switcherShowing())
        arguments.fail("the switcher is hidden: no button can be touched (switcher show opens it)");
    for (const device::ButtonInfo& button : device::buttonsIn(sb::containerView())) {
        if (button.kind == kind) return button.button;
    }
    arguments.fail(whyNoButton(kind));
}

// `tap X Y`: whatever the screen shows at that point, as a click on the page touches it.
void touchPoint(Session& session, const Arguments& arguments, bool hold) {
    const std::optional<TouchLine> touched =
        touchLineAt(arguments.real(0), arguments.real(1), hold);
    if (!touched) arguments.fail("nothing to touch there");
    if (touched->needsText)
        arguments.fail("a text cell is there: " + touched->line + " TEXT types into it");
    session.execute(parseLine(touched->line, arguments.command().file, arguments.command().line));
}

// Two words, the first a number: a point of the screen rather than a button's name.
bool namesAPoint(const Arguments& arguments) {
    if (arguments.size() != 2) return false;
    const Value first = arguments.value(0);
    return std::holds_alternative<long long>(first) || std::holds_alternative<double>(first);
}

void tapButton(Session& session, const Arguments& arguments) {
    if (namesAPoint(arguments)) return touchPoint(session, arguments, false);
    id button = buttonNamed(arguments);
    device::runLoop().deliver([button] { device::tapButton(button); });
}

void holdButton(Session& session, const Arguments& arguments) {
    if (namesAPoint(arguments)) return touchPoint(session, arguments, true);
    id button = buttonNamed(arguments);
    device::runLoop().deliver([button] { device::longPressButton(button); });
}

void tapItem(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    sb::tapSwitcherItem(arguments.text(0));
}

CommandSpec switcherAction(std::string name, std::string help, void (*play)()) {
    return CommandSpec{name, name, std::move(help), [play](Session&, const Arguments& arguments) {
                           arguments.requireCount(0, 0);
                           play();
                       }};
}

}  // namespace

std::vector<CommandSpec> switcherCommands() {
    return {
        switcherAction("switcher show", "the home button's double press: opens the switcher",
                       sb::showSwitcher),
        switcherAction("switcher hide", "closes the switcher", sb::hideSwitcher),
        {"switcher tap", "switcher tap ID",
         "taps the switcher's card of that application (com.apple.springboard: home)", tapItem},
        {"tap", "tap kill|left|right|X Y",
         "taps the kill button or a big button in the switcher, or the screen at X Y (points)",
         tapButton},
        {"hold", "hold kill|left|right|X Y",
         "long-presses the kill button or a big button in the switcher, or the screen at X Y",
         holdButton},
    };
}

}  // namespace sim
