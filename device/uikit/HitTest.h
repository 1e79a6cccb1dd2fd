// Which view a touch lands on, found as UIKit's hit-testing finds it.
#pragma once

#include <objc/runtime.h>

#include "host/Geometry.h"

namespace device {

// The deepest view under `point` (in the coordinates of `view`'s superview): `view` itself when
// its frame holds the point and none of its subviews does, nil when its frame does not. A frame
// holds its origin edges and not its far edges, as CGRectContainsPoint has it. Of overlapping
// siblings the one added last, drawn on top, is found first.
id hitTest(id view, CGPoint point);

// The same search from inside `view`: `point` is in its bounds, which a view whose content is
// turned a quarter (turnContent) lays out the way the user holds the screen. Nil outside the
// bounds.
id hitTestContent(id view, CGPoint point);

}  // namespace device
