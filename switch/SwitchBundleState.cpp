#include "switch/SwitchBundleState.h"

#include "host/FoundationCalls.h"

namespace ferrowick_switch {
using namespace host::literals;

SwitchBundleState bundleState{};

namespace {
Class cachedClass(Class& slot, const char* name) {
    if (slot == Nil) slot = host::lookUpClass(name);
    return slot;
}
}  // namespace

id sharedUserAgent() {
    return host::send<id>(cachedClass(bundleState.userAgentClass, "SBUserAgent"),
                          "sharedUserAgent"_sel);
}

id sharedUIController() {
    return host::send<id>(cachedClass(bundleState.uiControllerClass, "SBUIController"),
                          "sharedInstance"_sel);
}

id sharedControlCenter() {
    return host::send<id>(cachedClass(bundleState.controlCenterClass, "SBControlCenterController"),
                          "sharedInstance"_sel);
}

}  // namespace ferrowick_switch
