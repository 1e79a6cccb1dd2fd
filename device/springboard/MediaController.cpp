// SBMediaController: whether media plays, and which application plays it.
#include "device/springboard/SpringBoardState.h"
#include "host/ClassBuilder.h"

namespace device::springboard {

namespace {

id sharedMediaController(id, SEL) {
    return springBoard().mediaController;
}
BOOL isPlaying(id, SEL) {
    return springBoard().mediaPlaying ? YES : NO;
}
id nowPlayingApplication(id, SEL) {
    return applicationObject(springBoard().nowPlaying);
}

}  // namespace

id defineMediaController() {
    host::ClassBuilder("SBMediaController", "NSObject")
        .classMethod("sharedInstance", host::imp(sharedMediaController), "@@:")
        .method("isPlaying", host::imp(isPlaying), "c@:")
        .method("nowPlayingApplication", host::imp(nowPlayingApplication), "@@:")
        .finish();
    return newHostObject("SBMediaController");
}

}  // namespace device::springboard
