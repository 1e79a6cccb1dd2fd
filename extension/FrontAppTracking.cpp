#include "extension/FrontAppTracking.h"

#include "extension/ExtensionState.h"
#include "host/SettingsFile.h"
#include "host/UIKitCalls.h"

namespace ferrowick {
using namespace host::literals;

namespace {

void readKeepCurrentApp() {
    state.keepCurrentApp =
        host::boolValueFor(host::readSettingsFile(), host::settingsKey<"currentApp">());
}

// After the host has handled the change: the application in front becomes current.
void noteFrontApplication() {
    if (!state.keepCurrentApp) {
        host::replaceOwned(state.currentAppId, host::send<id>(host::string(""), "copy"_sel));
        return;
    }
    id front = host::send<id>(host::sharedApplication(), "_accessibilityFrontMostApplication"_sel);
    id identifier = host::send<id>(front, "bundleIdentifier"_sel);
    if (identifier == nil) return;
    if (host::send<BOOL>(identifier, "isEqualToString:"_sel, state.currentAppId)) return;
    host::replaceOwned(state.currentAppId, host::send<id>(identifier, "copy"_sel));
}

}  // namespace

void frontDisplayDidChange(id self, SEL _cmd) {
    readKeepCurrentApp();
    host::callImp(state.frontDisplayDidChangeImp, self, _cmd);
    noteFrontApplication();
}

void frontDisplayDidChangeWithArgument(id self, SEL _cmd, id argument) {
    readKeepCurrentApp();
    host::callImp(state.frontDisplayDidChangeArgImp, self, _cmd, argument);
    noteFrontApplication();
}

}  // namespace ferrowick
