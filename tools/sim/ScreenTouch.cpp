#include "tools/sim/ScreenTouch.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "device/profile/Profile.h"
#include "device/screen/ControlCenterLayout.h"
#include "device/screen/SettingsLayout.h"
#include "device/settings/SettingsApp.h"
#include "device/springboard/SpringBoard.h"
#include "device/switchhost/SwitchHost.h"
#include "device/uikit/UIKit.h"
#include "host/UIKitCalls.h"
#include "tools/sim/Scenario.h"

namespace sim {
namespace sb = device::springboard;
namespace screen = device::screen;

namespace {

struct ScreenSize {
    double width;
    double height;
};

ScreenSize screenSize() {
    const double w = device::profile().screenWidth;
    const double h = device::profile().screenHeight;
    if (host::isLandscape(device::statusBarOrientation())) return {h, w};
    return {w, h};
}

// Control Center: the switch host's first switch (ours), and the dimmed screen above the
// panel, which closes it. Control Center's own switches do nothing here.
std::optional<TouchLine> controlCenterTouch(double x, double y, bool hold) {
    const ScreenSize size = screenSize();
    const std::size_t hostSwitches = device::switchhost::loadedSwitches().size();
    const screen::ControlCenterLayout layout =
        screen::controlCenterLayout(size.width, size.height, hostSwitches);
    if (!screen::holdsPoint(layout.panel, x, y)) return TouchLine{"controlcenter hide"};
    if (hostSwitches > 0 && screen::holdsPoint(layout.toggles[screen::kBuiltInToggles], x, y))
        return TouchLine{hold ? "switch hold" : "switch tap"};
    return std::nullopt;
}

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// SpringBoard's views, as its own hit test finds them: a switcher button by its name, as a
// scenario names it; a card or an icon by the point.
std::optional<TouchLine> springBoardTouch(double x, double y, bool hold,
                                          const std::optional<Drag>& drag) {
    const std::optional<std::string> found = sb::touchableAt({x, y});
    if (!found) return std::nullopt;
    const std::string at = number(x) + " " + number(y);
    if (drag)
        return TouchLine{"swipe " + at + " " + number(drag->dx) + " " + number(drag->dy), false,
                         true};
    const std::string gesture = hold ? "hold " : "tap ";
    const bool button = *found == "kill" || *found == "left" || *found == "right";
    return TouchLine{gesture + (button ? *found : at), false, true};
}

// A word of the line: as it is when it is a plain word, else quoted.
std::string wordOf(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
    return plain ? text : quoted(text);
}

std::optional<TouchLine> settingsTouch(const screen::SettingsPage& page, double x, double y) {
    const screen::SettingsLayout layout = screen::settingsLayout(page, screenSize().width);
    if (screen::holdsPoint(layout.back, x, y)) return TouchLine{"settings back"};
    if (y < screen::kSettingsBarBottom) return std::nullopt;
    for (const screen::SettingsRowPlace& place : layout.rows) {
        if (!screen::holdsPoint(place.frame, x, y)) continue;
        const screen::SettingsRow& row = page.groups[place.group].rows[place.row];
        using Kind = screen::SettingsRow::Kind;
        switch (row.kind) {
            case Kind::toggle:
                return TouchLine{"settings toggle " + wordOf(row.key)};
            case Kind::text:
                return TouchLine{"settings type " + wordOf(row.key), true};
            case Kind::link:
                return TouchLine{"settings link " + wordOf(row.label)};
            case Kind::app:
                return TouchLine{"settings keep " + wordOf(row.key) + (row.on ? " off" : " on")};
            case Kind::plain:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TouchLine> touchLineAt(double x, double y, bool hold,
                                     const std::optional<Drag>& drag) {
    // Control Center and Settings take no drag: the page's own swipe opens Control Center, its
    // wheel scrolls Settings.
    if (sb::controlCenterShowing()) {
        if (drag) return std::nullopt;
        return controlCenterTouch(x, y, hold);
    }
    if (sb::switcherShowing()) return springBoardTouch(x, y, hold, drag);
    if (std::optional<screen::SettingsPage> page = device::settings::settingsPage()) {
        if (drag) return std::nullopt;
        return settingsTouch(*page, x, y);
    }
    return springBoardTouch(x, y, hold, drag);
}

}  // namespace sim
