#include "extension/Settings.h"

#include "extension/ExtensionState.h"
#include "host/SettingsFile.h"

namespace ferrowick {
using namespace host::literals;

BOOL snapshotBool(id key) {
    return host::boolValueFor(state.settingsSnapshot, key);
}

void loadPrefsFromDomain(CFNotificationCenterRef, void*, CFStringRef, const void*,
                         CFDictionaryRef) {
    host::replaceOwned(state.settingsSnapshot, nil);
    id domain = host::string(host::kSettingsDomain);
    CFArrayRef keys =
        CFPreferencesCopyKeyList(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    state.settingsSnapshot =
        CFPreferencesCopyMultiple(keys, domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    // An empty domain has no key list; there is nothing to release then.
    if (keys != nil) CFRelease(keys);
    state.autoHide = snapshotBool(host::settingsKey<"AutoHide">());
    state.legacyArtwork = snapshotBool(host::settingsKey<"legacy">());
    state.longPressAction = snapshotBool(host::settingsKey<"isAction">());
    id url = host::copiedStringFor(state.settingsSnapshot, host::settingsKey<"urlScheme">());
    host::replaceOwned(state.actionUrl,
                       url != nil ? url : host::send<id>(host::string(""), "copy"_sel));
}

void loadPrefsFromFile(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
    host::replaceOwned(state.settingsSnapshot, nil);
    id fresh = host::send<id>(host::lookUpClass("NSDictionary"), "alloc"_sel);
    state.settingsSnapshot =
        host::send<id>(fresh, "initWithContentsOfFile:"_sel, host::settingsPath());
}

}  // namespace ferrowick
