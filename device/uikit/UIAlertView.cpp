// UIAlertView: a title, a message, a delegate (not retained) and its button titles; shown alerts
// stay on screen, held by the device, until they are dismissed.
#include <algorithm>
#include <vector>

#include "device/foundation/Foundation.h"
#include "device/system/Trace.h"
#include "device/uikit/UIKit.h"
#include "device/uikit/ViewState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device::uikit {
using namespace host::literals;

namespace {

struct AlertState : ViewState {
    id title = nil;    // retained
    id message = nil;  // retained
    id delegate = nil;
    std::vector<id> buttonTitles;  // retained
};

Class alertClass = Nil;

// Alerts on screen, the latest last; each retained while it is there. Never destroyed, so that an
// alert still on screen when the process ends stays reachable.
std::vector<id>& alertsOnScreen() {
    static auto& alerts = *new std::vector<id>;
    return alerts;
}

AlertState& alertState(id alert) {
    return *stateAs<AlertState>(alert);
}

FieldValue textOrNull(id string) {
    return string == nil ? FieldValue(nullptr) : FieldValue(textOf(string));
}

// The platform's last argument is a nil-terminated list of further titles; here it is one title
// or nil.
id alertInit(id self, SEL, id title, id message, id delegate, id cancelTitle, id otherTitle) {
    self = host::sendSuper<id>(self, alertClass, "initWithFrame:"_sel, CGRect{});
    AlertState& state = alertState(self);
    state.title = host::send<id>(title, "copy"_sel);
    state.message = host::send<id>(message, "copy"_sel);
    state.delegate = delegate;
    for (id buttonTitle : {cancelTitle, otherTitle}) {
        if (buttonTitle != nil)
            state.buttonTitles.push_back(host::send<id>(buttonTitle, "copy"_sel));
    }
    return self;
}

bool isOnScreen(id alert) {
    const std::vector<id>& alerts = alertsOnScreen();
    return std::find(alerts.begin(), alerts.end(), alert) != alerts.end();
}

void alertShow(id self, SEL) {
    if (isOnScreen(self)) return;
    const AlertContent content = alertContentOf(self);
    const AlertState& state = alertState(self);
    trace().record("alert-shown", {{"title", textOrNull(state.title)},
                                   {"message", textOrNull(state.message)},
                                   {"buttons", content.buttons}});
    alertsOnScreen().push_back(host::send<id>(self, "retain"_sel));
}

// An alert that was never shown is dismissed to no visible effect; the event says so.
void alertDismiss(id self, SEL, long index, BOOL animated) {
    const bool shown = isOnScreen(self);
    trace().record("alert-dismissed",
                   {{"index", index}, {"animated", animated != NO}, {"shown", shown}});
    if (!shown) return;
    std::vector<id>& alerts = alertsOnScreen();
    alerts.erase(std::find(alerts.begin(), alerts.end(), self));
    host::send(self, "release"_sel);
}

void alertDealloc(id self, SEL) {
    if (auto* state = payloadAs<AlertState>(self)) {
        host::send(state->title, "release"_sel);
        host::send(state->message, "release"_sel);
        for (id buttonTitle : state->buttonTitles) host::send(buttonTitle, "release"_sel);
        state->buttonTitles.clear();
    }
    host::sendSuper(self, alertClass, "dealloc"_sel);
}

}  // namespace

void defineAlertViewClasses() {
    alertClass =
        host::ClassBuilder("UIAlertView", "UIView")
            .method("initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles:",
                    host::imp(alertInit), "@@:@@@@@")
            .method("show", host::imp(alertShow), "v@:")
            .method("dismissWithClickedButtonIndex:animated:", host::imp(alertDismiss), "v@:qc")
            .method("dealloc", host::imp(alertDealloc), "v@:")
            .finish();
    registerViewState<AlertState>(alertClass);
}

}  // namespace device::uikit

namespace device {
using namespace host::literals;

AlertContent alertContentOf(id alert) {
    AlertContent content;
    if (!host::send<BOOL>(alert, "isKindOfClass:"_sel, objc_getClass("UIAlertView")))
        return content;
    const uikit::AlertState& state = uikit::alertState(alert);
    content.title = textOf(state.title);
    content.message = textOf(state.message);
    for (id buttonTitle : state.buttonTitles) content.buttons.push_back(textOf(buttonTitle));
    return content;
}

id visibleAlert() {
    const std::vector<id>& alerts = uikit::alertsOnScreen();
    return alerts.empty() ? nil : alerts.back();
}

void pressAlertButton(long index) {
    id alert = visibleAlert();
    if (alert == nil) return;
    id delegate = uikit::alertState(alert).delegate;
    const SEL clicked = "alertView:clickedButtonAtIndex:"_sel;
    if (host::responds(delegate, clicked)) host::send(delegate, clicked, alert, index);
    host::send(alert, "dismissWithClickedButtonIndex:animated:"_sel, index, BOOL{YES});
}

}  // namespace device
