// The kill pass: quits every application that the switcher lists except those a keep rule
// protects, then closes the switcher when AutoHide is on.
#pragma once

#include "host/Runtime.h"

namespace ferrowick {

// Switcher generation.
id captureDisplayItems(id self, SEL _cmd, id displayLayouts);
void killAppsFromDisplayItems(id self, SEL _cmd);

// Slider generation.
void killAppsFromSlider(id self, SEL _cmd);
void quitAppsFromSlider(id self, SEL _cmd, id slider, id applicationList);
void autoDismissSlider(id self, SEL _cmd, id placeholder);

}  // namespace ferrowick
