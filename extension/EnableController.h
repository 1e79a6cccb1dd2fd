// The enable controller, FerrowickController: in the switcher generation it keeps the domain's
// "enable" in step with the switch.
#pragma once

#include "host/Platform.h"

namespace ferrowick {

// Registers the class FerrowickController with the runtime. Nil when the process has that class
// already, from another copy of this library.
Class defineEnableControllerClass();

// The two observers are functions exported by the library under these very names.

// Observer of the settings-changed notification: the controller follows the domain's "enable"
// without writing it back.
HOST_EXPORTED void prefsChanged(CFNotificationCenterRef, void*, CFStringRef, const void*,
                                CFDictionaryRef);
// Observer of the switch-on notification: the controller turns on and writes "enable" = YES.
HOST_EXPORTED void switchToggleOn(CFNotificationCenterRef, void*, CFStringRef, const void*,
                                  CFDictionaryRef);

}  // namespace ferrowick
