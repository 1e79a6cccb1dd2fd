#include "extension/EnableController.h"

#include <cstddef>

#include "host/ClassBuilder.h"
#include "host/SettingsFile.h"

namespace ferrowick {
using namespace host::literals;

namespace {

struct ControllerIvars {
    Ivar prefs;
    Ivar enable;
    Ivar prefsChangedFromSettings;
};
ControllerIvars ivars{};
Class controllerClass = Nil;
dispatch_once_t sharedToken = 0;
id sharedController = nil;

BOOL getEnable(id self, SEL) {
    return host::ivarField<BOOL>(self, ivars.enable);
}
void setEnable(id self, SEL, BOOL value) {
    host::ivarField<BOOL>(self, ivars.enable) = value;
}
BOOL getPrefsChangedFromSettings(id self, SEL) {
    return host::ivarField<BOOL>(self, ivars.prefsChangedFromSettings);
}
void setPrefsChangedFromSettings(id self, SEL, BOOL value) {
    host::ivarField<BOOL>(self, ivars.prefsChangedFromSettings) = value;
}

id init(id self, SEL _cmd) {
    self = host::sendSuper<id>(self, controllerClass, _cmd);
    if (self == nil) return nil;
    const BOOL fileEnable =
        host::boolValueFor(host::readSettingsFile(), host::settingsKey<"enable">());
    id defaults = host::send<id>(host::lookUpClass("NSUserDefaults"), "alloc"_sel);
    defaults =
        host::send<id>(defaults, "initWithSuiteName:"_sel, host::string(host::kSettingsDomain));
    host::ivarField<id>(self, ivars.prefs) = defaults;
    id key = host::settingsKey<"enable">();
    id no = host::send<id>(host::lookUpClass("NSNumber"), "numberWithBool:"_sel, BOOL{NO});
    id registered = host::send<id>(host::lookUpClass("NSDictionary"),
                                   "dictionaryWithObjects:forKeys:count:"_sel, &no, &key, 1UL);
    host::send(defaults, "registerDefaults:"_sel, registered);
    host::send(defaults, "setBool:forKey:"_sel, fileEnable, key);
    setPrefsChangedFromSettings(self, nullptr, NO);
    setEnable(self, nullptr, fileEnable);
    return self;
}

void setEnabled(id self, SEL, BOOL value) {
    if (value == getEnable(self, nullptr)) return;
    setEnable(self, nullptr, value);
    if (getPrefsChangedFromSettings(self, nullptr)) return;
    host::send(host::ivarField<id>(self, ivars.prefs), "setBool:forKey:"_sel, value,
               host::settingsKey<"enable">());
}

void updateSettings(id self, SEL) {
    const BOOL domainEnable = host::send<BOOL>(host::ivarField<id>(self, ivars.prefs),
                                               "boolForKey:"_sel, host::settingsKey<"enable">());
    host::send(self, "setEnabled:"_sel, domainEnable);
    setPrefsChangedFromSettings(self, nullptr, NO);
}

void makeShared(void* cls) {
    id made = host::send<id>(reinterpret_cast<Class>(cls), "alloc"_sel);
    sharedController = host::send<id>(made, "init"_sel);
}

id sharedInstance(id cls, SEL) {
    dispatch_once_f(&sharedToken, cls, makeShared);
    return sharedController;
}

void addBoolProperty(Class cls, const char* name, const char* ivarName) {
    const objc_property_attribute_t attributes[] = {
        {"T", host::typeEncoding<BOOL>()}, {"N", ""}, {"V", ivarName}};
    class_addProperty(cls, name, attributes, 3);
}

}  // namespace

Class defineEnableControllerClass() {
    Class cls = host::ClassBuilder("FerrowickController", "NSObject")
                    .objectIvar("prefs")
                    .ivar("_enable", sizeof(BOOL), alignof(BOOL), host::typeEncoding<BOOL>())
                    .ivar("_prefsChangedFromSettings", sizeof(BOOL), alignof(BOOL),
                          host::typeEncoding<BOOL>())
                    .method<init>("init")
                    .method<updateSettings>("updateSettings")
                    .method<setEnabled>("setEnabled:")
                    .method<getEnable>("enable")
                    .method<setEnable>("setEnable:")
                    .method<getPrefsChangedFromSettings>("prefsChangedFromSettings")
                    .method<setPrefsChangedFromSettings>("setPrefsChangedFromSettings:")
                    .classMethod<sharedInstance>("sharedInstance")
                    .finish();
    if (cls == Nil) return Nil;
    addBoolProperty(cls, "enable", "_enable");
    addBoolProperty(cls, "prefsChangedFromSettings", "_prefsChangedFromSettings");
    controllerClass = cls;
    ivars = {class_getInstanceVariable(cls, "prefs"), class_getInstanceVariable(cls, "_enable"),
             class_getInstanceVariable(cls, "_prefsChangedFromSettings")};
    return cls;
}

void prefsChanged(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
    Class cls = host::lookUpClass("FerrowickController");
    host::send(host::send<id>(cls, "sharedInstance"_sel), "setPrefsChangedFromSettings:"_sel,
               BOOL{YES});
    host::send(host::send<id>(cls, "sharedInstance"_sel), "updateSettings"_sel);
}

void switchToggleOn(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
    host::send(host::send<id>(host::lookUpClass("FerrowickController"), "sharedInstance"_sel),
               "setEnabled:"_sel, BOOL{YES});
}

}  // namespace ferrowick
