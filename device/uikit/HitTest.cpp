#include "device/uikit/HitTest.h"

#include "device/uikit/ViewState.h"

namespace device {

namespace {
bool holds(const CGRect& frame, CGPoint point) {
    return point.x >= frame.origin.x && point.x < frame.origin.x + frame.size.width &&
           point.y >= frame.origin.y && point.y < frame.origin.y + frame.size.height;
}
}  // namespace

id hitTest(id view, CGPoint point) {
    if (view == nil) return nil;
    const uikit::ViewState& state = uikit::viewState(view);
    if (!holds(state.frame, point)) return nil;
    const CGPoint inside{point.x - state.frame.origin.x, point.y - state.frame.origin.y};
    for (auto child = state.subviews.rbegin(); child != state.subviews.rend(); ++child) {
        if (id found = hitTest(*child, inside)) return found;
    }
    return view;
}

}  // namespace device
