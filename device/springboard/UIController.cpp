// SBUIController: whether the switcher shows, toggling it, and the generation's controller.
#include "device/runtime/ClassBuilder.h"
#include "device/springboard/SpringBoardState.h"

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
    ClassBuilder("SBUIController", "NSObject")
        .classMethod("sharedInstance", imp(sharedUIController), "@@:")
        .method("isAppSwitcherShowing", imp(isAppSwitcherShowing), "c@:")
        .method("_toggleSwitcher", imp(toggleSwitcher), "v@:")
        .method(controllerGetter, imp(appSwitcherController), "@@:")
        .finish();
    return newHostObject("SBUIController");
}

}  // namespace device::springboard
