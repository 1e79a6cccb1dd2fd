// FerrowickSwitch, the switch bundle's principal class: it shows the extension's "enable"
// setting; asked to go off it runs the kill pass, asked to go on it turns the extension on.
#include "host/ClassBuilder.h"
#include "host/Platform.h"
#include "host/SettingsFile.h"
#include "switch/KillRequest.h"
#include "switch/SettingsShortcut.h"
#include "switch/SwitchBundleState.h"

namespace ferrowick_switch {
using namespace host::literals;

namespace {

constexpr int kSwitchOff = 0;
constexpr int kSwitchOn = 1;

int stateForSwitchIdentifier(id, SEL, id) {
    return host::boolValueFor(host::readSettingsFile(), host::settingsKey<"enable">()) ? kSwitchOn
                                                                                       : kSwitchOff;
}

// Writes "enable" = YES into the settings file, keeping every other entry, then tells the
// extension library through both notifications.
void turnOn(id file) {
    id written =
        file != nil
            ? host::send<id>(file, "mutableCopy"_sel)
            : host::send<id>(host::send<id>(host::lookUpClass("NSMutableDictionary"), "alloc"_sel),
                             "init"_sel);
    id yes = host::send<id>(host::lookUpClass("NSNumber"), "numberWithBool:"_sel, BOOL{YES});
    host::send(written, "setValue:forKey:"_sel, yes, host::settingsKey<"enable">());
    host::send<BOOL>(written, "writeToFile:atomically:"_sel, host::settingsPath(), BOOL{YES});
    host::send(written, "release"_sel);
    notify_post(host::kSettingsChangedNotification);
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         host::string(host::kSwitchOnNotification), nullptr, nil,
                                         1);
}

// The switch's own bundle, where the host finds its title and glyph. The host's default, the
// bundle of the data source's class, assumes a class compiled into the bundle; FerrowickSwitch is
// built at run time, so that default would find SpringBoard's bundle.
id bundleForSwitchIdentifier(id, SEL, id) {
    return host::send<id>(host::lookUpClass("NSBundle"), "bundleWithPath:"_sel,
                          host::constantString<"/Library/Switches/Ferrowick.bundle">());
}

void applyState(id self, SEL, int requested, id) {
    id file = host::readSettingsFile();
    bundleState.hideAfterKill = host::boolValueFor(file, host::settingsKey<"AutoHide">());
    if (requested == kSwitchOff) {
        requestKill(self);
    } else if (requested == kSwitchOn) {
        turnOn(file);
    }
}

// Runs when the switch host opens the bundle. When the process has a FerrowickSwitch already (a
// second copy of the bundle), nothing is defined and the first copy's class stays.
__attribute__((constructor)) void defineSwitchClass() {
    using host::imp;
    host::ClassBuilder("FerrowickSwitch", "NSObject")
        .adopt("FSSwitchDataSource")
        .method("stateForSwitchIdentifier:", imp(stateForSwitchIdentifier), "i@:@")
        .method("applyState:forSwitchIdentifier:", imp(applyState), "v@:i@")
        .method("applyAlternateActionForSwitchIdentifier:", imp(applyAlternateAction), "v@:@")
        .method("bundleForSwitchIdentifier:", imp(bundleForSwitchIdentifier), "@@:@")
        .method("callkillMethod", imp(callKillMethod), "v@:")
        .method("autoDismis:", imp(autoDismiss), "v@:@")
        .finish();
}

}  // namespace

}  // namespace ferrowick_switch
