// The leak checks' own check: a device plays a scenario that touches every part of the runtime
// the suite does (classes, methods, selectors, dispatch tables, kill passes, delayed calls), then,
// with "leak", loses one object on purpose. LeakSanitizer and memcheck must report that object,
// and nothing when none was lost: the suppressions cover the runtime's tables, not its objects.
#include <objc/runtime.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Runner.h"

namespace {

constexpr const char* kScenario = R"(device ios 8.4
app launch com.example.mail
app launch com.example.maps
prefs set enable true
prefs set isAction true
prefs set urlScheme "prefs:root=General"
switcher show
hold kill
wait 1
lock
switch off
wait 1.35
)";

// Made and dropped in a frame of its own, so that nothing left on the stack points at it.
[[gnu::noinline]] void loseAnObject() {
    id lost = class_createInstance(objc_getClass("NSObject"), 0);
    asm volatile("" : : "r"(lost) : "memory");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "leak" && mode != "none") {
        std::cerr << "usage: " << argv[0] << " leak|none\n";
        return 2;
    }
    std::ostringstream trace, report, errors;
    int outcome = 0;
    {
        sim::DeviceRoot root(std::nullopt);
        outcome = sim::runScenario({"probe.scn", kScenario}, root, sim::RunOptions{},
                                   {trace, report, errors});
    }
    if (outcome != sim::kAllHeld) {
        std::cerr << "the probe's scenario did not run: " << errors.str();
        return 3;
    }
    if (mode == "leak") loseAnObject();
    return 0;
}
