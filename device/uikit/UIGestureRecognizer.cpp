// UIGestureRecognizer and UILongPressGestureRecognizer: a target (not retained), an action, a
// state and the view the recogniser is attached to; and the long press the device plays.
#include <vector>

#include "device/runtime/RootObject.h"
#include "device/system/RunLoop.h"
#include "device/uikit/UIKit.h"
#include "device/uikit/ViewState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device::uikit {
using namespace host::literals;

namespace {

constexpr long kStateBegan = 1;
constexpr long kStateEnded = 3;
constexpr double kDefaultPressDuration = 0.5;

struct RecognizerState : Payload {
    id target = nil;  // not retained, as on the platform
    SEL action = nullptr;
    long state = 0;
    id view = nil;  // not retained: the view owns the recogniser
    double minimumPressDuration = kDefaultPressDuration;
};

Class recognizerClass = Nil;

RecognizerState& recognizerState(id recognizer) {
    if (auto* state = payloadAs<RecognizerState>(recognizer)) return *state;
    auto made = std::make_unique<RecognizerState>();
    RecognizerState& state = *made;
    attachPayload(recognizer, std::move(made));
    return state;
}

id recognizerInitWithTarget(id self, SEL, id target, SEL action) {
    self = host::sendSuper<id>(self, recognizerClass, "init"_sel);
    RecognizerState& state = recognizerState(self);
    state.target = target;
    state.action = action;
    return self;
}

id recognizerInit(id self, SEL) {
    return host::send<id>(self, "initWithTarget:action:"_sel, id{nil}, SEL{nullptr});
}

long recognizerStateValue(id self, SEL) {
    return recognizerState(self).state;
}
id recognizerView(id self, SEL) {
    return recognizerState(self).view;
}
double recognizerMinimumPressDuration(id self, SEL) {
    return recognizerState(self).minimumPressDuration;
}

void moveToState(id recognizer, long state) {
    RecognizerState& recognizerData = recognizerState(recognizer);
    recognizerData.state = state;
    sendAction(recognizerData.target, recognizerData.action, recognizer);
}

}  // namespace

void setRecognizerView(id recognizer, id view) {
    recognizerState(recognizer).view = view;
}

void defineGestureRecognizerClasses() {
    recognizerClass =
        host::ClassBuilder("UIGestureRecognizer", "NSObject")
            .method("init", host::imp(recognizerInit), "@@:")
            .method("initWithTarget:action:", host::imp(recognizerInitWithTarget), "@@:@:")
            .method("state", host::imp(recognizerStateValue), "q@:")
            .method("view", host::imp(recognizerView), "@@:")
            .finish();
    host::ClassBuilder("UILongPressGestureRecognizer", "UIGestureRecognizer")
        .method("minimumPressDuration", host::imp(recognizerMinimumPressDuration), "d@:")
        .finish();
}

}  // namespace device::uikit

namespace device {
using namespace host::literals;

void longPressButton(id button) {
    if (button == nil) return;
    Class longPress = objc_getClass("UILongPressGestureRecognizer");
    std::vector<id> pressed;
    for (id recognizer : uikit::viewState(button).gestureRecognizers) {
        if (host::send<BOOL>(recognizer, "isKindOfClass:"_sel, longPress)) {
            pressed.push_back(host::send<id>(recognizer, "retain"_sel));
        }
    }
    for (id recognizer : pressed) {
        uikit::moveToState(recognizer, uikit::kStateBegan);
        // The finger lifts in the next event; the recogniser is held until then.
        runLoop().post([recognizer] {
            uikit::moveToState(recognizer, uikit::kStateEnded);
            host::send(recognizer, "release"_sel);
        });
    }
}

}  // namespace device
