// SBControlCenterController: closing Control Center on request.
#include "device/springboard/SpringBoardState.h"
#include "host/ClassBuilder.h"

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
    host::ClassBuilder("SBControlCenterController", "NSObject")
        .classMethod("sharedInstance", host::imp(sharedControlCenter), "@@:")
        .method("dismissAnimated:", host::imp(dismissAnimated), "v@:c")
        .finish();
    return newHostObject("SBControlCenterController");
}

// Home, a double press of Home and the lock each close Control Center first: the switcher never
// opens under it.
void closeControlCenterFor(const char* by) {
    if (springBoard().controlCenterShowing) recordControlCenterDismissed(true, by);
}

// Dismissing a Control Center that is not showing is still seen (and said) as asked for.
void recordControlCenterDismissed(bool animated, const char* by) {
    SpringBoardState& board = springBoard();
    trace().record("control-center-dismissed",
                   {{"animated", animated}, {"showing", board.controlCenterShowing}, {"by", by}});
    board.controlCenterShowing = false;
}

}  // namespace device::springboard
