// SBControlCenterController: closing Control Center on request.
#include "device/runtime/ClassBuilder.h"
#include "device/springboard/SpringBoardState.h"

namespace device::springboard {

namespace {

id sharedControlCenter(id, SEL) {
    return springBoard().controlCenter;
}
void dismissAnimated(id, SEL, BOOL animated) {
    recordControlCenterDismissed(animated != NO, "request");
}

}  // namespace

id defineControlCenterController() {
    ClassBuilder("SBControlCenterController", "NSObject")
        .classMethod("sharedInstance", imp(sharedControlCenter), "@@:")
        .method("dismissAnimated:", imp(dismissAnimated), "v@:c")
        .finish();
    return newHostObject("SBControlCenterController");
}

// Dismissing a Control Center that is not showing is still seen (and said) as asked for.
void recordControlCenterDismissed(bool animated, const char* by) {
    SpringBoardState& board = springBoard();
    trace().record("control-center-dismissed",
                   {{"animated", animated}, {"showing", board.controlCenterShowing}, {"by", by}});
    board.controlCenterShowing = false;
}

}  // namespace device::springboard
