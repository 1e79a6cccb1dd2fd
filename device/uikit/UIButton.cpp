// UIButton: a control with a button type and an image for each control state.
#include "device/uikit/ViewState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device::uikit {
using namespace host::literals;

namespace {

constexpr unsigned long kNormalState = 0;

Class buttonClass = Nil;

ButtonState& buttonState(id button) {
    return *stateAs<ButtonState>(button);
}

id buttonWithType(id self, SEL, long type) {
    id button = host::send<id>(host::send<id>(self, "alloc"_sel), "init"_sel);
    buttonState(button).buttonType = type;
    return host::send<id>(button, "autorelease"_sel);
}

long buttonType(id self, SEL) {
    return buttonState(self).buttonType;
}

void buttonSetImageForState(id self, SEL, id image, unsigned long state) {
    std::map<unsigned long, id>& images = buttonState(self).images;
    host::send(image, "retain"_sel);
    id& slot = images[state];
    host::send(slot, "release"_sel);
    slot = image;
}

// A state without an image of its own shows the normal state's image, as on the platform.
id buttonImageForState(id self, SEL, unsigned long state) {
    const std::map<unsigned long, id>& images = buttonState(self).images;
    auto found = images.find(state);
    if (found != images.end() && found->second != nil) return found->second;
    found = images.find(kNormalState);
    return found == images.end() ? nil : found->second;
}

void buttonDealloc(id self, SEL) {
    if (auto* state = payloadAs<ButtonState>(self)) {
        for (auto& [controlState, image] : state->images) host::send(image, "release"_sel);
        state->images.clear();
    }
    host::sendSuper(self, buttonClass, "dealloc"_sel);
}

}  // namespace

void defineButtonClasses() {
    buttonClass = host::ClassBuilder("UIButton", "UIControl")
                      .classMethod("buttonWithType:", host::imp(buttonWithType), "@@:q")
                      .method("buttonType", host::imp(buttonType), "q@:")
                      .method("setImage:forState:", host::imp(buttonSetImageForState), "v@:@Q")
                      .method("imageForState:", host::imp(buttonImageForState), "@@:Q")
                      .method("dealloc", host::imp(buttonDealloc), "v@:")
                      .finish();
    registerViewState<ButtonState>(buttonClass);
}

}  // namespace device::uikit
