// Commands for the switcher and its buttons.
#include <cmath>
#include <string>
#include <variant>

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

CGPoint pointAt(const Arguments& arguments, std::size_t first) {
    const CGPoint point{arguments.real(first), arguments.real(first + 1)};
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        arguments.fail("a touch takes finite numbers of points");
    return point;
}

// A touch at a point, as a click on the page touches it: Control Center and Settings by the
// line of what is there; SpringBoard's own views by SpringBoard, which traces the touch and
// says why a gesture its view does not take does nothing.
void touchPoint(Session& session, const Arguments& arguments, bool hold,
                const std::optional<Drag>& drag = std::nullopt) {
    const CGPoint point = pointAt(arguments, 0);
    const std::optional<TouchLine> touched = touchLineAt(point.x, point.y, hold, drag);
    if (!touched) arguments.fail("nothing to touch there");
    if (!touched->onSpringBoard) {
        if (touched->needsText)
            arguments.fail("a text cell is there: " + touched->line + " TEXT types into it");
        session.execute(
            parseLine(touched->line, arguments.command().file, arguments.command().line));
    } else if (drag) {
        sb::swipeAt(point, {drag->dx, drag->dy});
    } else if (hold) {
        sb::holdAt(point);
    } else {
        sb::tapAt(point);
    }
}

// `tap 160 300` touches a point; `tap kill` names a button.
bool namesAPoint(const Arguments& arguments) {
    if (arguments.size() == 0) return false;
    const Value first = arguments.value(0);
    return std::holds_alternative<long long>(first) || std::holds_alternative<double>(first);
}

void tap(Session& session, const Arguments& arguments) {
    if (namesAPoint(arguments)) {
        arguments.requireCount(2, 2);
        return touchPoint(session, arguments, false);
    }
    id button = buttonNamed(arguments);
    device::runLoop().deliver([button] { device::tapButton(button); });
}

void hold(Session& session, const Arguments& arguments) {
    if (namesAPoint(arguments)) {
        arguments.requireCount(2, 2);
        return touchPoint(session, arguments, true);
    }
    id button = buttonNamed(arguments);
    device::runLoop().deliver([button] { device::longPressButton(button); });
}

void swipe(Session& session, const Arguments& arguments) {
    arguments.requireCount(4, 4);
    const CGPoint by = pointAt(arguments, 2);
    touchPoint(session, arguments, false, Drag{by.x, by.y});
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
         "taps the kill button or a big button in the switcher, or the screen at X Y (points, "
         "as the screen is held): a card opens its application, an icon launches its own; in "
         "Control Center our switch or the screen above the panel, in Settings a row",
         tap},
        {"hold", "hold kill|left|right|X Y",
         "long-presses the kill button or a big button in the switcher, or the button at X Y "
         "(our switch in Control Center opens its pane in Settings)",
         hold},
        {"swipe", "swipe X Y DX DY",
         "drags from X Y by DX DY: a switcher card swiped up " +
             std::to_string(static_cast<int>(sb::kSwipeToQuit)) +
             " points or more quits its application",
         swipe},
    };
}

}  // namespace sim
