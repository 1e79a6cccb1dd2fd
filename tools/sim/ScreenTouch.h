// What a touch on the screen does, found as UIKit would find it: the view or the part of the
// screen under the point, and the scenario line that plays the touch on it. `tap X Y`,
// `hold X Y`, `swipe X Y DX DY` and the page's clicks and drags all go through it.
#pragma once

#include <optional>
#include <string>

namespace sim {

// How far a drag moved from where it began, in points.
struct Drag {
    double dx;
    double dy;
};

struct TouchLine {
    std::string line;
    // A text cell: the line still needs the typed text as its last word.
    bool needsText = false;
    // SpringBoard's own view is there (a card, an icon, a switcher button): SpringBoard plays
    // the touch at the point and traces it.
    bool onSpringBoard = false;
};

// The line a touch (with `hold`, a long press; with `drag`, a drag) at (x, y) plays, in points
// of the screen as the user sees it: Control Center's switch or the screen above its panel,
// a row of Settings, a switcher button by its name, a card or an icon by the point; nullopt
// when nothing there answers the touch.
std::optional<TouchLine> touchLineAt(double x, double y, bool hold,
                                     const std::optional<Drag>& drag = std::nullopt);

}  // namespace sim
