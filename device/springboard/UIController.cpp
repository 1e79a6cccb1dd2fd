// SBUIController: whether the switcher shows, toggling it, and the generation's controller.
#include "device/springboard/SpringBoardState.h"
#include "host/ClassBuilder.h"

namespace device::springboard {

namespace {

id sharedUIController(id, SEL) {
    return springBoard().uiController;
}
BOOL isAppSwitcherShowing(id, SEL) {
    return springBoard().switcherShowing ? YES : NO;
}
id appSwitcherController(id, SEL) {
    return springBoard().switcherController;
}

void toggleSwitcher(id, SEL) {
    if (springBoard().switcherShowing) {
        dismissSwitcher("toggle");
    } else {
        presentSwitcher();
    }
}

}  // namespace

id defineUIController() {
    const char* controllerGetter =
        springBoard().switcherGeneration ? "_appSwitcherController" : "switcherController";
    host::ClassBuilder("SBUIController", "NSObject")
        .classMethod("sharedInstance", host::imp(sharedUIController), "@@:")
        .method("isAppSwitcherShowing", host::imp(isAppSwitcherShowing), "c@:")
        .method("_toggleSwitcher", host::imp(toggleSwitcher), "v@:")
        .method(controllerGetter, host::imp(appSwitcherController), "@@:")
        .finish();
    return newHostObject("SBUIController");
}

}  // namespace device::springboard
