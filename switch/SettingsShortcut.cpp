#include "switch/SettingsShortcut.h"

#include "host/UIKitCalls.h"

namespace ferrowick_switch {
using namespace host::literals;

namespace {

id organiserLibraryPath() {
    return host::constantString<
        "/Library/MobileSubstrate/DynamicLibraries/PreferenceOrganizer2.dylib">();
}
id organiserPreferencesPath() {
    return host::constantString<
        "/var/mobile/Library/Preferences/net.mossgarth.preferenceorganizer2.plist">();
}

id readOrganiserPreferences() {
    return host::send<id>(host::lookUpClass("NSDictionary"), "dictionaryWithContentsOfFile:"_sel,
                          organiserPreferencesPath());
}

bool fileExists(id path) {
    id manager = host::send<id>(host::lookUpClass("NSFileManager"), "defaultManager"_sel);
    return host::send<BOOL>(manager, "fileExistsAtPath:"_sel, path);
}

// The pane lies under the organiser's group when its library is there and its "ShowTweaks"
// setting is not false: true, absent, or no preferences file at all.
bool paneIsUnderOrganiser() {
    id showTweaks = host::constantString<"ShowTweaks">();
    id value = host::send<id>(readOrganiserPreferences(), "valueForKey:"_sel, showTweaks);
    const bool settingTrue =
        host::responds(value, "boolValue"_sel) && host::send<BOOL>(value, "boolValue"_sel);
    const bool libraryPresent = fileExists(organiserLibraryPath());
    const bool preferencesPresent = fileExists(organiserPreferencesPath());
    const bool settingPresent =
        host::send<id>(readOrganiserPreferences(), "objectForKey:"_sel, showTweaks) != nil;
    if (!libraryPresent) return false;
    return settingTrue || !preferencesPresent || !settingPresent;
}

}  // namespace

void applyAlternateAction(id, SEL, id) {
    id address = paneIsUnderOrganiser() ? host::string("prefs:root=Tweaks&path=Ferrowick")
                                        : host::string("prefs:root=Ferrowick");
    host::send<BOOL>(host::sharedApplication(), "openURL:"_sel, host::urlFromText(address));
}

}  // namespace ferrowick_switch
