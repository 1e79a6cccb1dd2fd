// SBUserAgent: the lock state as SpringBoard reports it.
#include "device/runtime/ClassBuilder.h"
#include "device/springboard/SpringBoardState.h"

namespace device::springboard {

namespace {

id sharedUserAgent(id, SEL) {
    return springBoard().userAgent;
}
BOOL deviceIsLocked(id, SEL) {
    return springBoard().locked ? YES : NO;
}

}  // namespace

id defineUserAgent() {
    ClassBuilder("SBUserAgent", "NSObject")
        .classMethod("sharedUserAgent", imp(sharedUserAgent), "@@:")
        .method("deviceIsLocked", imp(deviceIsLocked), "c@:")
        .finish();
    return newHostObject("SBUserAgent");
}

}  // namespace device::springboard
