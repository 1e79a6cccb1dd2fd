#include "device/springboard/SpringBoard.h"

#include "device/runtime/ClassBuilder.h"
#include "device/substrate/Substrate.h"

namespace device {
namespace {

id answerArgument(id, SEL, id argument) { return argument; }
void ignore(id, SEL) {}
void ignoreOne(id, SEL, id) {}
id ignoreTwo(id, SEL, id, id) { return nil; }

void defineSwitcherClasses(bool switcherGeneration) {
    if (switcherGeneration) {
        ClassBuilder("SBAppSwitcherController", "NSObject")
            .objectIvar("_containerView")
            .method("_flattenedArrayOfDisplayItemsFromDisplayLayouts:", imp(answerArgument), "@@:@")
            .method("switcherWasPresented:", imp(ignoreOne), "v@:c")
            .method("switcherScroller:itemTapped:", imp(ignoreTwo), "v@:@@")
            .finish();
    } else {
        ClassBuilder("SBAppSliderController", "NSObject")
            .objectIvar("_containerView")
            .method("switcherWasPresented:", imp(ignoreOne), "v@:c")
            .method("sliderScroller:itemTapped:", imp(ignoreTwo), "v@:@Q")
            .finish();
    }
    ClassBuilder("SpringBoard", "NSObject")
        .method("frontDisplayDidChange", imp(ignore), "v@:")
        .method("frontDisplayDidChange:", imp(ignoreOne), "v@:@")
        .finish();
}

}  // namespace

void startSpringBoard(const Profile& profile) {
    defineSwitcherClasses(isSwitcherGeneration(profile.coreFoundationVersion));
    loadDynamicLibraries(kSpringBoardBundleId);
}

}  // namespace device
