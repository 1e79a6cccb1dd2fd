#include "device/uikit/Autoresizing.h"

namespace device::uikit {

namespace {

struct Span {
    double start;
    double length;
};

// One axis: the leading margin, the length and the trailing margin, each flexible or not.
Span resized(Span span, double oldExtent, double newExtent, bool leading, bool length,
             bool trailing) {
    const double parts[] = {span.start, span.length, oldExtent - span.start - span.length};
    const bool flexible[] = {leading, length, trailing};
    double flexibleTotal = 0;
    int flexibleCount = 0;
    bool anyNegative = false;
    for (int i = 0; i < 3; ++i) {
        if (!flexible[i]) continue;
        flexibleTotal += parts[i];
        ++flexibleCount;
        anyNegative = anyNegative || parts[i] < 0;
    }
    if (flexibleCount == 0) return span;
    const double change = newExtent - oldExtent;
    // Negative margins (a view placed past its superview's edge) have no proportion to share
    // by: the change is shared evenly then, as when the flexible parts have no length.
    const bool proportional = flexibleTotal > 0 && !anyNegative;
    auto share = [&](int i) {
        if (!flexible[i]) return 0.0;
        return proportional ? change * parts[i] / flexibleTotal : change / flexibleCount;
    };
    return {span.start + share(0), span.length + share(1)};
}

}  // namespace

CGRect autoresizedFrame(const CGRect& frame, unsigned long mask, CGSize from, CGSize to) {
    const Span x = resized({frame.origin.x, frame.size.width}, from.width, to.width,
                           (mask & kFlexibleLeftMargin) != 0, (mask & kFlexibleWidth) != 0,
                           (mask & kFlexibleRightMargin) != 0);
    const Span y = resized({frame.origin.y, frame.size.height}, from.height, to.height,
                           (mask & kFlexibleTopMargin) != 0, (mask & kFlexibleHeight) != 0,
                           (mask & kFlexibleBottomMargin) != 0);
    return CGRectMake(x.start, y.start, x.length, y.length);
}

}  // namespace device::uikit
