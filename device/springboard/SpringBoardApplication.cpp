// The application object `SpringBoard`: the shared UIApplication inside SpringBoard, told of
// every change of the display in front.
#include "device/springboard/SpringBoardState.h"
#include "device/uikit/UIKit.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device::springboard {
using namespace host::literals;

namespace {

// SpringBoard's own handling of a front change: its state is already up to date.
void frontDisplayDidChange(id, SEL) {}
void frontDisplayDidChangeTo(id, SEL, id) {}

id frontMostApplication(id, SEL) {
    return applicationObject(springBoard().front);
}

}  // namespace

void defineSpringBoardClass() {
    host::ClassBuilder("SpringBoard", "UIApplication")
        .method("frontDisplayDidChange", host::imp(frontDisplayDidChange), "v@:")
        .method("frontDisplayDidChange:", host::imp(frontDisplayDidChangeTo), "v@:@")
        .method("_accessibilityFrontMostApplication", host::imp(frontMostApplication), "@@:")
        .finish();
}

id makeSpringBoardApplication() {
    id application = newHostObject("SpringBoard");
    setSharedApplication(application);
    return application;
}

void tellFrontDisplayChanged() {
    SpringBoardState& board = springBoard();
    board.frontChangePending = false;
    trace().record("front-app", {{"app", appOrNull(board.front)}});
    noteFrontForSparing(board.front);
    if (board.switcherGeneration) {
        host::send(board.application, "frontDisplayDidChange:"_sel, applicationObject(board.front));
    } else {
        host::send(board.application, "frontDisplayDidChange"_sel);
    }
}

}  // namespace device::springboard
