// The device's view of the buttons in its views, for the trace.
#pragma once

#include <objc/runtime.h>

namespace device::uikit {

bool isButton(id view);
// Records "button-added" or "button-removed" with the button's kind, frame, mask, image and
// whether it carries a long-press recogniser.
void recordButtonEvent(const char* name, id button);

}  // namespace device::uikit
