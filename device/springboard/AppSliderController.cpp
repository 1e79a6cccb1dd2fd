// The slider generation's SBAppSliderController: its application list and quits by position.
#include <memory>

#include "device/foundation/Foundation.h"
#include "device/runtime/RootObject.h"
#include "device/springboard/SpringBoardState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device::springboard {
using namespace host::literals;

namespace {

// A new array each time: the live list may change, the answer does not.
id applicationList(id, SEL) {
    std::vector<id> identifiers;
    for (const std::string& app : springBoard().running) identifiers.push_back(makeString(app));
    return makeArray(identifiers);
}

void quitAppAtIndex(id, SEL, unsigned long index) {
    const std::deque<std::string>& running = springBoard().running;
    if (index >= running.size()) {
        trace().record("quit-ignored", {{"app", nullptr}, {"via", "index"}, {"index", index}});
        return;
    }
    const std::string app = running[index];
    noteKillPassQuit();
    quitRunning(app, {{"via", "index"}, {"index", index}});
}

void sliderItemTapped(id, SEL, id, unsigned long index) {
    const std::deque<std::string>& running = springBoard().running;
    switchToTappedApp(index < running.size() ? running[index] : std::string());
}

}  // namespace

id defineAppSliderController() {
    host::ClassBuilder controller("SBAppSliderController", "NSObject");
    addSharedSwitcherMembers(controller);
    controller.method("applicationList", host::imp(applicationList), "@@:")
        .method("_quitAppAtIndex:", host::imp(quitAppAtIndex), "v@:Q")
        .method("sliderScroller:itemTapped:", host::imp(sliderItemTapped), "v@:@Q")
        .finish();
    return makeController("SBAppSliderController", std::make_unique<ControllerData>());
}

void tapSliderCard(const std::string& bundleId) {
    const std::deque<std::string>& running = springBoard().running;
    for (unsigned long index = 0; index < running.size(); ++index) {
        if (running[index] != bundleId) continue;
        id controller = springBoard().switcherController;
        host::send(controller, "sliderScroller:itemTapped:"_sel,
                   payloadAs<ControllerData>(controller)->scroller, index);
        return;
    }
}

}  // namespace device::springboard
