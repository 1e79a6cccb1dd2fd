// The enable controller, FerrowickController: in the switcher generation it keeps the domain's
// "enable" in step with the switch.
#pragma once

#include "host/Platform.h"

namespace ferrowick {

// Registers the class FerrowickController with the runtime.
Class defineEnableControllerClass();

// Observer of the settings-changed notification: the controller follows the domain's "enable"
// without writing it back.
void prefsChanged(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef);
// Observer of the switch-on notification: the controller turns on and writes "enable" = YES.
void switchToggleOn(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef);

}  // namespace ferrowick
