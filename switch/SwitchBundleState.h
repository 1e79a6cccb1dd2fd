// The switch bundle's own values, one set per loaded bundle, all zero at load.
#pragma once

#include "host/Runtime.h"

namespace ferrowick_switch {

struct SwitchBundleState {
    BOOL hideAfterKill;
    BOOL deviceLocked;
    Class userAgentClass;
    Class uiControllerClass;
    Class controlCenterClass;
};

extern SwitchBundleState bundleState;

// The host's shared objects, each class looked up by name on first use and kept once found.
id sharedUserAgent();
id sharedUIController();
id sharedControlCenter();

}  // namespace ferrowick_switch
