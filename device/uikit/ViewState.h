// What the UIKit stand-ins keep behind their objects, shared by the view classes.
//
// Every view carries one ViewState payload (or a state derived from it for its class), made on
// first use from the factory registered for the nearest class up its chain, so that +alloc,
// +new and subclasses defined elsewhere all get the right state. A subclass defined elsewhere
// that needs C++ data of its own derives that data from the state of its UIKit superclass.
#pragma once

#include <objc/runtime.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "device/runtime/RootObject.h"
#include "host/Geometry.h"

namespace device::uikit {

struct ViewState : Payload {
    CGRect frame{};  // in the superview's coordinates
    // A transform turns the content a quarter: the bounds trade the frame's width and height.
    bool contentTurned = false;
    unsigned long autoresizingMask = 0;
    id superview = nil;                  // not retained: the parent owns the child
    std::vector<id> subviews;            // retained
    std::vector<id> gestureRecognizers;  // retained
};

struct ControlAction {
    id target;  // not retained
    SEL action;
    unsigned long events;
};

struct ControlState : ViewState {
    std::vector<ControlAction> actions;
};

struct ButtonState : ControlState {
    long buttonType = 0;
    std::map<unsigned long, id> images;  // by control state, retained
};

using StateFactory = std::function<std::unique_ptr<ViewState>()>;

// Makes views of `cls` and of its subclasses carry the state that `factory` makes.
void registerViewState(Class cls, StateFactory factory);

template <class State>
void registerViewState(Class cls) {
    registerViewState(cls, [] { return std::make_unique<State>(); });
}

// The view's state, made on first use. The view must be a UIView.
ViewState& viewState(id view);

template <class State>
State* stateAs(id view) {
    return view == nil ? nullptr : dynamic_cast<State*>(&viewState(view));
}

// Class units, defined in the order of their superclasses by defineUIKitClasses().
void defineViewClasses();
void defineGestureRecognizerClasses();
void defineControlClasses();
void defineButtonClasses();
void defineImageClasses();
void defineAlertViewClasses();
void defineApplicationClasses();

// The gesture recogniser's side of addGestureRecognizer: and of the view going away.
void setRecognizerView(id recognizer, id view);

}  // namespace device::uikit

namespace device::uikit {

// Sends `action` to `target` as a control or recogniser does: with `sender` as the argument
// when the selector takes one (its name ends in ':'), without it otherwise. Nil target: nothing.
void sendAction(id target, SEL action, id sender);

}  // namespace device::uikit
