// What a touch on the screen does, found as UIKit would find it: the view or the part of the
// screen under the point, and the scenario line that plays the touch on it. The page's clicks
// and `tap X Y` both go through it.
#pragma once

#include <optional>
#include <string>

namespace sim {

struct TouchLine {
    std::string line;
    // A text cell: the line still needs the typed text as its last word.
    bool needsText = false;
};

// The line a touch (or, with `hold`, a long press) at (x, y) plays, in points of the screen as
// the user sees it; nullopt when nothing there answers a touch.
std::optional<TouchLine> touchLineAt(double x, double y, bool hold);

}  // namespace sim
