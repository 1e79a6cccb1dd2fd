// UIControl: the target-action pairs of a control and their sending for control events.
#include <string_view>

#include "device/uikit/UIKit.h"
#include "device/uikit/ViewState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"
#include "host/UIKitCalls.h"

namespace device::uikit {
using namespace host::literals;

namespace {

ControlState& controlState(id control) {
    return *stateAs<ControlState>(control);
}

void controlAddTarget(id self, SEL, id target, SEL action, unsigned long events) {
    if (action == nullptr || events == 0) return;
    controlState(self).actions.push_back(ControlAction{target, action, events});
}

// Sends the actions registered for any of `events`, in the order they were added. The control
// is held while they run, since an action may take it out of its view.
void controlSendActionsForEvents(id self, SEL, unsigned long events) {
    host::send(self, "retain"_sel);
    const std::vector<ControlAction> actions = controlState(self).actions;
    for (const ControlAction& entry : actions) {
        if ((entry.events & events) != 0) sendAction(entry.target, entry.action, self);
    }
    host::send(self, "release"_sel);
}

}  // namespace

void sendAction(id target, SEL action, id sender) {
    if (target == nil || action == nullptr) return;
    const std::string_view name = sel_getName(action);
    if (!name.empty() && name.back() == ':') {
        host::send(target, action, sender);
    } else {
        host::send(target, action);
    }
}

void defineControlClasses() {
    Class control =
        host::ClassBuilder("UIControl", "UIView")
            .method("addTarget:action:forControlEvents:", host::imp(controlAddTarget), "v@:@:Q")
            .method("sendActionsForControlEvents:", host::imp(controlSendActionsForEvents), "v@:Q")
            .finish();
    registerViewState<ControlState>(control);
}

}  // namespace device::uikit

namespace device {
using namespace host::literals;

void tapButton(id button) {
    host::send(button, "sendActionsForControlEvents:"_sel, host::kUIControlEventTouchUpInside);
}

}  // namespace device
