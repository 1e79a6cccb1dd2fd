// The switch's off request: a kill pass from outside the switcher, put off on a locked device.
#pragma once

#include "host/Runtime.h"

namespace ferrowick_switch {

// The off request as the apply call makes it.
void requestKill(id switchInstance);
// The second attempt, 1.35 s after an off request on a locked device.
void callKillMethod(id self, SEL _cmd);
// The slider generation's late hide, 0.3 s after a second attempt that killed.
void autoDismiss(id self, SEL _cmd, id placeholder);

}  // namespace ferrowick_switch
