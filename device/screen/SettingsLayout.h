// Where each part of a Settings page lies on the screen, in points as the user sees the screen:
// a grouped table under the navigation bar, scrolled by the page's offset. The picture draws
// there and a touch is matched there, so both read this one layout.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "device/screen/FontMetrics.h"
#include "device/screen/Scene.h"

namespace device::screen {

inline constexpr double kSettingsBarBottom = 64;  // the status bar and the navigation bar
inline constexpr double kSettingsRowHeight = 44;

// The navigation bar, as iOS lays it out: the back button at the left (its chevron, then the
// title of the page it goes back to), the page's title centred on the bar. When they do not both
// fit, the title shortens first, down to kShortestTitle, and only then the back button's title;
// the title always keeps kTitleGap from the back button and the bar's edges.
inline constexpr double kBarTitleSize = 17;
inline constexpr double kBackLabelLeft = 25;    // the chevron's room
inline constexpr double kBackLabelPadding = 8;  // after the back button's title
inline constexpr double kTitleGap = 8;
inline constexpr double kShortestTitle = 90;

struct NavigationBarLayout {
    Rect back;   // empty on the first page
    Rect title;  // the room the title is drawn in, centred on the bar
};

struct SettingsRowPlace {
    std::size_t group;
    std::size_t row;
    Rect frame;
};

struct SettingsLayout {
    Rect back;   // the navigation bar's back button; empty on the first page
    Rect title;  // the room of the navigation bar's title
    std::vector<double> headerBaselines;  // one per group
    std::vector<double> footerTops;       // one per group
    std::vector<SettingsRowPlace> rows;
    double contentHeight = 0;
};

namespace layout_detail {

// Lines of a footer at 13 points over `width`: a measure that the layout can take without the
// font, which the drawing then wraps into.
inline double footerLines(const std::string& text, double width) {
    if (text.empty()) return 0;
    return std::ceil(static_cast<double>(text.size()) * 6.6 / std::max(1.0, width));
}

// The back button's right edge for a back title `label` wide; none without a back title.
inline double backRight(bool hasBack, double label) {
    return hasBack ? kBackLabelLeft + label + kBackLabelPadding : 0;
}

// The widest centred title that keeps its gap from a back button ending at `right`.
inline double centredRoom(double width, double right) {
    return std::max(0.0, 2 * (width / 2 - right - kTitleGap));
}

}  // namespace layout_detail

inline NavigationBarLayout navigationBarLayout(const SettingsPage& page, double width) {
    using namespace layout_detail;
    const bool hasBack = !page.back.empty();
    const double title = lineWidth(page.title, kBarTitleSize, true);
    double label = hasBack ? lineWidth(page.back, kBarTitleSize, false) : 0;
    double room = centredRoom(width, backRight(hasBack, label));
    const double shortest = std::min(title, kShortestTitle);
    if (room < shortest) {
        // The back button's title gives way, down to the chevron alone.
        label = std::max(0.0,
                         width / 2 - shortest / 2 - kTitleGap - kBackLabelPadding - kBackLabelLeft);
        room = centredRoom(width, backRight(hasBack, label));
    }
    const double shown = std::min(title, room);
    NavigationBarLayout bar;
    if (hasBack) bar.back = {0, 20, backRight(true, label), 44};
    bar.title = {width / 2 - shown / 2, 20, shown, 44};
    return bar;
}

inline SettingsLayout settingsLayout(const SettingsPage& page, double width) {
    SettingsLayout layout;
    const NavigationBarLayout bar = navigationBarLayout(page, width);
    layout.back = bar.back;
    layout.title = bar.title;
    double y = 0;  // in the content, from the navigation bar's bottom
    for (std::size_t g = 0; g < page.groups.size(); ++g) {
        const SettingsGroup& group = page.groups[g];
        y += group.header.empty() ? 35 : 55;
        layout.headerBaselines.push_back(kSettingsBarBottom - page.scroll + y - 7);
        for (std::size_t r = 0; r < group.rows.size(); ++r) {
            layout.rows.push_back(
                {g, r, {0, kSettingsBarBottom - page.scroll + y, width, kSettingsRowHeight}});
            y += kSettingsRowHeight;
        }
        layout.footerTops.push_back(kSettingsBarBottom - page.scroll + y + 6);
        y += layout_detail::footerLines(group.footer, width - 30) * 17 +
             (group.footer.empty() ? 0 : 10);
    }
    layout.contentHeight = y + 35;
    return layout;
}

// The largest scroll of the page on a screen `height` tall: its end at the screen's bottom.
inline double settingsMaxScroll(const SettingsPage& page, double width, double height) {
    SettingsPage top = page;
    top.scroll = 0;
    return std::max(0.0, settingsLayout(top, width).contentHeight - (height - kSettingsBarBottom));
}

}  // namespace device::screen
