// Where each part of Control Center lies on the screen, in points as the user sees the screen:
// the picture draws there and a touch is matched there, so both read this one layout.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "device/screen/Scene.h"

namespace device::screen {

// Control Center's own switches, left of the switch host's: airplane mode, Wi-Fi, Bluetooth,
// Do Not Disturb and rotation lock.
inline constexpr std::size_t kBuiltInToggles = 5;

struct ControlCenterLayout {
    Rect panel;
    std::vector<Rect> toggles;  // the built-in ones, then the host's switches
    Rect brightness;
    Rect media;  // the title, the transport buttons and the volume slider
    Rect airDrop;
    std::vector<Rect> quickLaunch;  // flashlight, timer, calculator, camera
};

inline bool holdsPoint(const Rect& rect, double x, double y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

namespace layout_detail {

// A row of `count` circles of at most `largest` points across, centred in `row`.
inline std::vector<Rect> circlesIn(const Rect& row, std::size_t count, double largest) {
    std::vector<Rect> circles;
    if (count == 0) return circles;
    const double pitch = row.width / static_cast<double>(count);
    const double diameter = std::min(largest, pitch - 6);
    for (std::size_t i = 0; i < count; ++i) {
        const double centre = row.x + pitch * (static_cast<double>(i) + 0.5);
        circles.push_back(
            {centre - diameter / 2, row.y + (row.height - diameter) / 2, diameter, diameter});
    }
    return circles;
}

}  // namespace layout_detail

// Portrait: one column, as tall as its parts. Landscape: the switches, the brightness and the
// quick-launch buttons on the left, the media controls and AirDrop on the right.
inline ControlCenterLayout controlCenterLayout(double width, double height,
                                               std::size_t hostSwitches) {
    using layout_detail::circlesIn;
    const std::size_t toggles = kBuiltInToggles + hostSwitches;
    ControlCenterLayout layout;
    const bool landscape = width > height;
    const double panelHeight = landscape ? 262 : 404;
    const double top = std::max(20.0, height - panelHeight);
    layout.panel = {0, top, width, height - top};
    const double column = landscape ? width / 2 : width;
    layout.toggles = circlesIn({0, top + 22, column, 58}, toggles, 46);
    layout.brightness = {0, top + 86, column, 40};
    const double right = landscape ? column : 0;
    const double mediaTop = landscape ? top + 22 : top + 132;
    layout.media = {right, mediaTop, column, 112};
    layout.airDrop = {right + 12, mediaTop + 120, column - 24, 42};
    const double quickTop = landscape ? top + 136 : top + 312;
    layout.quickLaunch = circlesIn({0, quickTop, column, 80}, 4, 52);
    return layout;
}

}  // namespace device::screen
