// Where the screens put what the user can touch: the switcher's cards in either generation and
// the home screen's icons and dock, in points of the screen as the user holds it. The pictures
// are drawn at these places and SpringBoard lays its views at them, so a touch finds what the
// picture shows there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "device/screen/Scene.h"

namespace device::screen {

inline constexpr double kStatusBarHeight = 20;

// The screen as the user holds it: in landscape (orientations 3 and 4) the portrait height is
// the width.
struct HeldSize {
    double width;
    double height;
};
inline HeldSize heldSize(double portraitWidth, double portraitHeight, long orientation) {
    const bool landscape = orientation == 3 || orientation == 4;
    return landscape ? HeldSize{portraitHeight, portraitWidth}
                     : HeldSize{portraitWidth, portraitHeight};
}

// ---- The switcher's cards

// The switcher generation: a row of recent contacts under the status bar, the cards' labels
// under it, the cards under their labels.
inline constexpr double kContactDiameter = 50;
inline constexpr double kContactsTop = kStatusBarHeight + 26;
inline constexpr double kCardLabelTop = kContactsTop + kContactDiameter + 28;
inline constexpr double kCardLabelIcon = 29;
// The slider generation: larger cards, each with its icon below it.
inline constexpr double kSliderIcon = 44;
inline constexpr double kCardGap = 10;

// The strip of cards, home card first, each a copy of the screen at `scale` of its size.
struct CardStrip {
    double scale;
    double top;
    double indicatorY;  // where the scroll indicator goes
};

inline CardStrip cardStripOf(Generation generation, HeldSize screen) {
    if (generation == Generation::switcher) {
        constexpr double kScale = 0.42;
        const double top = kCardLabelTop + kCardLabelIcon + 8;
        return {kScale, top, top + screen.height * kScale + 10};
    }
    constexpr double kScale = 0.55;
    const bool portrait = screen.height > screen.width;
    const double top = kStatusBarHeight + (portrait ? 36 : 14);
    return {kScale, top, top + screen.height * kScale + 18 + kSliderIcon + 28};
}

// Card `index` (0: the home card), laid from the left.
inline Rect cardFrame(HeldSize screen, const CardStrip& strip, std::size_t index) {
    const double width = screen.width * strip.scale;
    return {kCardGap + (width + kCardGap) * static_cast<double>(index), strip.top, width,
            screen.height * strip.scale};
}

// How many of `cards` cards are in view: those that start before the screen's right edge.
inline std::size_t cardsInViewCount(HeldSize screen, const CardStrip& strip, std::size_t cards) {
    std::size_t count = 0;
    while (count < cards && cardFrame(screen, strip, count).x < screen.width) ++count;
    return count;
}

// ---- The home screen

inline constexpr double kHomeIcon = 60;
inline constexpr double kHomeRowPitch = 88;
inline constexpr double kHomeFirstRow = kStatusBarHeight + 7;
inline constexpr double kDockHeight = 96;
inline constexpr double kPageDotsRoom = 16;
// The dock holds the first applications installed, as a phone fresh from the box keeps them.
inline constexpr std::size_t kDockSlots = 4;

struct HomeGrid {
    int columns;
    int rows;
    double gap;  // between icons, and at either side
};

inline HomeGrid homeGridOf(HeldSize screen) {
    const int columns = std::max(1, static_cast<int>((screen.width - 16) / (kHomeIcon + 16)));
    const double room =
        screen.height - kDockHeight - kHomeFirstRow - kPageDotsRoom - (kHomeIcon + 16);
    const int rows = std::max(1, static_cast<int>(room / kHomeRowPitch) + 1);
    return {columns, rows, (screen.width - columns * kHomeIcon) / (columns + 1)};
}

// An icon on the home screen: the application's place in install order and the icon's frame.
struct IconPlace {
    std::size_t app;
    Rect frame;
    bool inDock;
};

// The icons of the first page and of the dock, for `installed` applications.
inline std::vector<IconPlace> homeIconPlaces(HeldSize screen, std::size_t installed) {
    std::vector<IconPlace> places;
    const HomeGrid grid = homeGridOf(screen);
    const std::size_t inDock = std::min(installed, kDockSlots);
    const std::size_t perPage = static_cast<std::size_t>(grid.columns * grid.rows);
    const std::size_t onPage = std::min(installed - inDock, perPage);
    for (std::size_t i = 0; i < onPage; ++i) {
        places.push_back(
            {inDock + i,
             {grid.gap + (kHomeIcon + grid.gap) * static_cast<double>(i % grid.columns),
              kHomeFirstRow + kHomeRowPitch * static_cast<double>(i / grid.columns), kHomeIcon,
              kHomeIcon},
             false});
    }
    const double dockGap =
        (screen.width - static_cast<double>(inDock) * kHomeIcon) / static_cast<double>(inDock + 1);
    for (std::size_t i = 0; i < inDock; ++i) {
        places.push_back({i,
                          {dockGap + (kHomeIcon + dockGap) * static_cast<double>(i),
                           screen.height - kDockHeight + 9, kHomeIcon, kHomeIcon},
                          true});
    }
    return places;
}

}  // namespace device::screen
