// SBMediaController: whether media plays, and which application plays it.
#include "device/runtime/ClassBuilder.h"
#include "device/springboard/SpringBoardState.h"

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
    ClassBuilder("SBMediaController", "NSObject")
        .classMethod("sharedInstance", imp(sharedMediaController), "@@:")
        .method("isPlaying", imp(isPlaying), "c@:")
        .method("nowPlayingApplication", imp(nowPlayingApplication), "@@:")
        .finish();
    return newHostObject("SBMediaController");
}

}  // namespace device::springboard
