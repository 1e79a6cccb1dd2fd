#include "switch/KillRequest.h"

#include "host/Platform.h"
#include "host/UIKitCalls.h"
#include "switch/SwitchBundleState.h"

namespace ferrowick_switch {
using namespace host::literals;

namespace {

constexpr double kSecondAttemptDelay = 1.35;
constexpr double kLateHideDelay = 0.3;

bool switcherShowing(id ui) {
    return host::send<BOOL>(ui, "isAppSwitcherShowing"_sel);
}

// Shows the switcher for the kill; when it already shows, the switch will not hide it after.
void showSwitcher(id ui) {
    if (switcherShowing(ui)) {
        bundleState.hideAfterKill = NO;
    } else {
        host::send(ui, "_toggleSwitcher"_sel);
    }
}

// Sends killApps to the switcher controller, when the extension library has given it one.
void killOnController(id ui) {
    id controller = host::isSwitcherGeneration() ? host::send<id>(ui, "_appSwitcherController"_sel)
                                                 : host::send<id>(ui, "switcherController"_sel);
    if (host::responds(controller, "killApps"_sel)) host::send(controller, "killApps"_sel);
}

void hideIfAsked(id ui) {
    if (bundleState.hideAfterKill && switcherShowing(ui)) host::send(ui, "_toggleSwitcher"_sel);
}

void readLockState() {
    bundleState.deviceLocked = host::send<BOOL>(sharedUserAgent(), "deviceIsLocked"_sel);
}

void tellUserToUnlock() {
    host::send(sharedControlCenter(), "dismissAnimated:"_sel, BOOL{YES});
    id alert = host::send<id>(host::lookUpClass("UIAlertView"), "alloc"_sel);
    alert = host::send<id>(
        alert, "initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles:"_sel,
        host::string("Device locked!"), host::string("Please unlock device."), id{nil},
        host::string("OK"), id{nil});
    host::send(alert, "show"_sel);
    host::send(alert, "release"_sel);
}

}  // namespace

void requestKill(id switchInstance) {
    readLockState();
    id ui = sharedUIController();
    showSwitcher(ui);
    if (bundleState.deviceLocked) {
        host::send<BOOL>(host::sharedApplication(), "openURL:"_sel,
                         host::urlFromText(host::string("prefs:")));
        host::performAfterDelay(switchInstance, "callkillMethod"_sel, nil, kSecondAttemptDelay);
    } else {
        killOnController(ui);
    }
    hideIfAsked(ui);
}

void callKillMethod(id self, SEL) {
    readLockState();
    id ui = sharedUIController();
    if (bundleState.deviceLocked) {
        tellUserToUnlock();
        return;
    }
    showSwitcher(ui);
    killOnController(ui);
    if (host::isSwitcherGeneration()) {
        hideIfAsked(ui);
    } else if (bundleState.hideAfterKill && switcherShowing(ui)) {
        host::performAfterDelay(self, "autoDismis:"_sel, host::placeholderAlert(), kLateHideDelay);
    }
}

void autoDismiss(id, SEL, id placeholder) {
    id ui = sharedUIController();
    host::dismissPlaceholder(placeholder);
    hideIfAsked(ui);
}

}  // namespace ferrowick_switch
