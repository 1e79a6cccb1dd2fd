// The app switcher as both generations show it: presenting, closing, and the container view
// whose frame is the screen's portrait size in every orientation, its content turned with the
// interface.
#include "device/foundation/Foundation.h"
#include "device/springboard/SpringBoard.h"
#include "device/springboard/SpringBoardState.h"
#include "device/uikit/UIKit.h"
#include "host/Message.h"
#include "host/UIKitCalls.h"

namespace device::springboard {
using namespace host::literals;

void attachContainerView(id controller) {
    if (profile().containerView != ContainerView::present) return;
    const CGSize screen = springBoard().screen;
    id view = host::send<id>(host::send<id>(objc_getClass("UIView"), "alloc"_sel),
                             "initWithFrame:"_sel, CGRectMake(0, 0, screen.width, screen.height));
    Ivar ivar = class_getInstanceVariable(object_getClass(controller), "_containerView");
    *reinterpret_cast<id*>(reinterpret_cast<char*>(controller) + ivar_getOffset(ivar)) = view;
}

void layOutContainerView() {
    id view = containerView();
    if (view == nil) return;
    const bool landscape = host::isLandscape(statusBarOrientation());
    const CGSize screen = springBoard().screen;
    turnContent(view, landscape);
    host::send(view, "setBounds:"_sel,
               landscape ? CGRectMake(0, 0, screen.height, screen.width)
                         : CGRectMake(0, 0, screen.width, screen.height));
}

void presentSwitcher() {
    closeControlCenterFor("switcher");
    SpringBoardState& board = springBoard();
    board.switcherShowing = true;
    layOutContainerView();
    trace().record("switcher-shown");
    if (board.switcherGeneration) flattenDisplayItems();
    host::send(board.switcherController, "switcherWasPresented:"_sel, BOOL{YES});
}

void dismissSwitcher(const char* by) {
    SpringBoardState& board = springBoard();
    board.switcherShowing = false;
    trace().record("switcher-hidden", {{"by", by}});
    if (board.frontChangePending) tellFrontDisplayChanged();
}

ControllerData::~ControllerData() {
    host::send(scroller, "release"_sel);
}

id makeController(const char* className, std::unique_ptr<ControllerData> data) {
    id controller = newHostObject(className);
    data->scroller = newHostObject("UIView");
    attachPayload(controller, std::move(data));
    attachContainerView(controller);
    return controller;
}

namespace {

// SpringBoard's own end of a presentation: nothing is left to do.
void switcherWasPresented(id, SEL, BOOL) {}

void forceDismissAnimated(id, SEL, BOOL animated) {
    const bool showing = springBoard().switcherShowing;
    trace().record("force-dismiss", {{"animated", animated != NO}, {"showing", showing}});
    if (showing) dismissSwitcher("force-dismiss");
}

}  // namespace

void addSharedSwitcherMembers(host::ClassBuilder& builder) {
    if (profile().containerView != ContainerView::undeclared) builder.objectIvar("_containerView");
    builder.method("switcherWasPresented:", host::imp(switcherWasPresented), "v@:c")
        .method("forceDismissAnimated:", host::imp(forceDismissAnimated), "v@:c");
}

// The home-screen card, or an application gone since the cards were laid, leads home.
void switchToTappedApp(const std::string& bundleId) {
    springBoard().frontChangePending = false;
    dismissSwitcher("item-tap");
    if (isRunning(bundleId)) {
        launch(bundleId);
    } else {
        goHome();
    }
}

}  // namespace device::springboard
