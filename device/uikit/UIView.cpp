// UIView: a frame and the bounds inside it, an autoresizing mask by which its subviews follow
// a change of its size, the subviews it owns and its gesture recognisers.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "device/foundation/Foundation.h"
#include "device/uikit/Autoresizing.h"
#include "device/uikit/ButtonInspection.h"
#include "device/uikit/Encodings.h"
#include "device/uikit/UIKit.h"
#include "device/uikit/ViewState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device::uikit {
using namespace host::literals;

namespace {

Class viewClass = Nil;

std::map<Class, StateFactory>& stateFactories() {
    static std::map<Class, StateFactory> factories;
    return factories;
}

std::unique_ptr<ViewState> makeStateFor(id view) {
    for (Class cls = object_getClass(view); cls != Nil; cls = class_getSuperclass(cls)) {
        auto found = stateFactories().find(cls);
        if (found != stateFactories().end()) return found->second();
    }
    throw std::logic_error(std::string("no view state for ") + object_getClassName(view));
}

id viewInitWithFrame(id self, SEL, CGRect frame) {
    self = host::sendSuper<id>(self, viewClass, "init"_sel);
    viewState(self).frame = frame;
    return self;
}

id viewInit(id self, SEL) {
    return host::send<id>(self, "initWithFrame:"_sel, CGRect{});
}

CGSize boundsSizeOf(const ViewState& state) {
    const CGSize size = state.frame.size;
    return state.contentTurned ? CGSize{size.height, size.width} : size;
}

// The subviews follow a change of the bounds' size by their masks, each through its own
// setFrame:, so that theirs follow in turn.
void resizeSubviews(const ViewState& state, CGSize from) {
    const CGSize to = boundsSizeOf(state);
    if (from.width == to.width && from.height == to.height) return;
    for (id child : state.subviews) {
        const ViewState& childState = viewState(child);
        host::send(child, "setFrame:"_sel,
                   autoresizedFrame(childState.frame, childState.autoresizingMask, from, to));
    }
}

// The frame changes, and the subviews follow.
void placeFrame(id view, const CGRect& frame) {
    ViewState& state = viewState(view);
    const CGSize before = boundsSizeOf(state);
    state.frame = frame;
    resizeSubviews(state, before);
}

CGRect viewFrame(id self, SEL) {
    return viewState(self).frame;
}
void viewSetFrame(id self, SEL, CGRect frame) {
    placeFrame(self, frame);
}

CGRect viewBounds(id self, SEL) {
    const CGSize size = boundsSizeOf(viewState(self));
    return CGRectMake(0, 0, size.width, size.height);
}
// New bounds keep the frame's centre, as UIKit keeps the view's centre.
void viewSetBounds(id self, SEL, CGRect bounds) {
    const ViewState& state = viewState(self);
    const CGSize size =
        state.contentTurned ? CGSize{bounds.size.height, bounds.size.width} : bounds.size;
    const CGRect& frame = state.frame;
    placeFrame(self, CGRectMake(frame.origin.x + (frame.size.width - size.width) / 2,
                                frame.origin.y + (frame.size.height - size.height) / 2, size.width,
                                size.height));
}

unsigned long viewAutoresizingMask(id self, SEL) {
    return viewState(self).autoresizingMask;
}
void viewSetAutoresizingMask(id self, SEL, unsigned long mask) {
    viewState(self).autoresizingMask = mask;
}

id viewSuperview(id self, SEL) {
    return viewState(self).superview;
}
// A new array each time: what it lists does not change when the view's subviews do.
id viewSubviews(id self, SEL) {
    return makeArray(viewState(self).subviews);
}

void viewAddSubview(id self, SEL, id child) {
    if (child == nil || child == self) return;
    host::send(child, "retain"_sel);  // becomes this view's reference once the move is done
    host::send(child, "removeFromSuperview"_sel);
    viewState(self).subviews.push_back(child);
    viewState(child).superview = self;
    if (isButton(child)) recordButtonEvent("button-added", child);
}

void viewRemoveFromSuperview(id self, SEL) {
    ViewState& state = viewState(self);
    id parent = state.superview;
    if (parent == nil) return;
    std::vector<id>& siblings = viewState(parent).subviews;
    siblings.erase(std::find(siblings.begin(), siblings.end(), self));
    state.superview = nil;
    if (isButton(self)) recordButtonEvent("button-removed", self);
    host::send(self, "release"_sel);
}

void viewAddGestureRecognizer(id self, SEL, id recognizer) {
    std::vector<id>& recognizers = viewState(self).gestureRecognizers;
    if (recognizer == nil ||
        std::find(recognizers.begin(), recognizers.end(), recognizer) != recognizers.end()) {
        return;
    }
    recognizers.push_back(host::send<id>(recognizer, "retain"_sel));
    setRecognizerView(recognizer, self);
}

id viewGestureRecognizers(id self, SEL) {
    return makeArray(viewState(self).gestureRecognizers);
}

void viewDealloc(id self, SEL) {
    if (auto* state = payloadAs<ViewState>(self)) {
        for (id child : state->subviews) {
            viewState(child).superview = nil;
            host::send(child, "release"_sel);
        }
        for (id recognizer : state->gestureRecognizers) {
            setRecognizerView(recognizer, nil);
            host::send(recognizer, "release"_sel);
        }
        state->subviews.clear();
        state->gestureRecognizers.clear();
    }
    host::sendSuper(self, viewClass, "dealloc"_sel);
}

}  // namespace

void registerViewState(Class cls, StateFactory factory) {
    stateFactories()[cls] = std::move(factory);
}

ViewState& viewState(id view) {
    if (Payload* payload = payloadOf(view)) {
        if (auto* state = dynamic_cast<ViewState*>(payload)) return *state;
        throw std::logic_error(std::string("a view of class ") + object_getClassName(view) +
                               " carries a payload that is no view state");
    }
    std::unique_ptr<ViewState> made = makeStateFor(view);
    ViewState& state = *made;
    attachPayload(view, std::move(made));
    return state;
}

void defineViewClasses() {
    viewClass = host::ClassBuilder("UIView", "NSObject")
                    .method("init", host::imp(viewInit), "@@:")
                    .method("initWithFrame:", host::imp(viewInitWithFrame), "@@:" FERROWICK_CGRECT)
                    .method("frame", host::imp(viewFrame), FERROWICK_CGRECT "@:")
                    .method("setFrame:", host::imp(viewSetFrame), "v@:" FERROWICK_CGRECT)
                    .method("bounds", host::imp(viewBounds), FERROWICK_CGRECT "@:")
                    .method("setBounds:", host::imp(viewSetBounds), "v@:" FERROWICK_CGRECT)
                    .method("autoresizingMask", host::imp(viewAutoresizingMask), "Q@:")
                    .method("setAutoresizingMask:", host::imp(viewSetAutoresizingMask), "v@:Q")
                    .method("superview", host::imp(viewSuperview), "@@:")
                    .method("subviews", host::imp(viewSubviews), "@@:")
                    .method("addSubview:", host::imp(viewAddSubview), "v@:@")
                    .method("removeFromSuperview", host::imp(viewRemoveFromSuperview), "v@:")
                    .method("addGestureRecognizer:", host::imp(viewAddGestureRecognizer), "v@:@")
                    .method("gestureRecognizers", host::imp(viewGestureRecognizers), "@@:")
                    .method("dealloc", host::imp(viewDealloc), "v@:")
                    .finish();
    registerViewState<ViewState>(viewClass);
}

}  // namespace device::uikit

namespace device {

void turnContent(id view, bool turned) {
    uikit::ViewState& state = uikit::viewState(view);
    if (state.contentTurned == turned) return;
    const CGRect frame = state.frame;
    state.contentTurned = turned;
    state.frame = CGRectMake(frame.origin.x + (frame.size.width - frame.size.height) / 2,
                             frame.origin.y + (frame.size.height - frame.size.width) / 2,
                             frame.size.height, frame.size.width);
}

}  // namespace device
