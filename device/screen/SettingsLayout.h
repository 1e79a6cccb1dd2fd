// Where each part of a Settings page lies on the screen, in points as the user sees the screen:
// a grouped table under the navigation bar, scrolled by the page's offset. The picture draws
// there and a touch is matched there, so both read this one layout.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "device/screen/Scene.h"

namespace device::screen {

inline constexpr double kSettingsBarBottom = 64;  // the status bar and the navigation bar
inline constexpr double kSettingsRowHeight = 44;

struct SettingsRowPlace {
    std::size_t group;
    std::size_t row;
    Rect frame;
};

struct SettingsLayout {
    Rect back;  // the navigation bar's back button; empty on the first page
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

}  // namespace layout_detail

inline SettingsLayout settingsLayout(const SettingsPage& page, double width) {
    SettingsLayout layout;
    if (!page.back.empty()) layout.back = {0, 20, 110, 44};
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
