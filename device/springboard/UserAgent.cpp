// SBUserAgent: the lock state as SpringBoard reports it.
#include "device/springboard/SpringBoardState.h"
#include "host/ClassBuilder.h"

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
    host::ClassBuilder("SBUserAgent", "NSObject")
        .classMethod("sharedUserAgent", host::imp(sharedUserAgent), "@@:")
        .method("deviceIsLocked", host::imp(deviceIsLocked), "c@:")
        .finish();
    return newHostObject("SBUserAgent");
}

}  // namespace device::springboard
