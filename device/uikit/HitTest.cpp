#include "device/uikit/HitTest.h"

#include "device/uikit/ViewState.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {
bool holds(const CGRect& frame, CGPoint point) {
    return point.x >= frame.origin.x && point.x < frame.origin.x + frame.size.width &&
           point.y >= frame.origin.y && point.y < frame.origin.y + frame.size.height;
}
}  // namespace

id hitTest(id view, CGPoint point) {
    if (view == nil) return nil;
    const CGRect frame = uikit::viewState(view).frame;
    if (!holds(frame, point)) return nil;
    return hitTestContent(view, {point.x - frame.origin.x, point.y - frame.origin.y});
}

id hitTestContent(id view, CGPoint point) {
    if (view == nil) return nil;
    const uikit::ViewState& state = uikit::viewState(view);
    if (!holds(host::send<CGRect>(view, "bounds"_sel), point)) return nil;
    for (auto child = state.subviews.rbegin(); child != state.subviews.rend(); ++child) {
        if (id found = hitTest(*child, point)) return found;
    }
    return view;
}

}  // namespace device
