// Where a subview goes when its superview's bounds change size, by the subview's
// autoresizing mask, as UIKit lays it out.
#pragma once

#include "host/Geometry.h"

namespace device::uikit {

// The autoresizing mask's bits, as UIViewAutoresizing numbers them.
inline constexpr unsigned long kFlexibleLeftMargin = 1;
inline constexpr unsigned long kFlexibleWidth = 2;
inline constexpr unsigned long kFlexibleRightMargin = 4;
inline constexpr unsigned long kFlexibleTopMargin = 8;
inline constexpr unsigned long kFlexibleHeight = 16;
inline constexpr unsigned long kFlexibleBottomMargin = 32;

// The frame a subview with `mask` takes when its superview's bounds go from `from` to `to`.
// Along each axis the change is shared by the flexible parts (leading margin, size, trailing
// margin) in proportion to their current lengths, or evenly when they have no length between
// them; with no flexible part the subview keeps its place and size.
CGRect autoresizedFrame(const CGRect& frame, unsigned long mask, CGSize from, CGSize to);

}  // namespace device::uikit
