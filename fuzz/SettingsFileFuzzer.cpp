// Fuzz target: any bytes as the settings file, then every read that the system makes of it:
// the settings-changed notification (the key table and the enable controller), a switcher
// presentation with its buttons, a tap on a switcher item, a long press and a tap on each
// button, a kill pass from outside, a front-application change, the switch's state, its off
// action and its on action, whose rewrite of the file is checked with libplist and with Python's
// plistlib. Built once per generation,
// since a process holds one device.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/foundation/BinaryPlist.h"
#include "device/foundation/PlistTree.h"
#include "device/settings/SettingsPane.h"
#include "device/springboard/SpringBoard.h"
#include "device/switchhost/SwitchHost.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/uikit/UIKit.h"
#include "fuzz/FuzzDevice.h"
#include "fuzz/PlistlibPeer.h"
#include "fuzz/RewriteCheck.h"
#include "host/Message.h"

namespace {
using namespace host::literals;
namespace sb = device::springboard;
namespace sw = device::switchhost;

#ifdef FERROWICK_FUZZ_SLIDER
constexpr fuzz::Generation kGeneration = fuzz::Generation::slider;
#else
constexpr fuzz::Generation kGeneration = fuzz::Generation::switcher;
#endif

// Past the delayed URL opening of a long press (1 s) and the switch's retry (1.35 s).
constexpr device::Nanoseconds kDelayedCallsTime = 2 * device::kNanosecondsPerSecond;
constexpr const char* kButtonKinds[] = {"kill", "big-left", "big-right"};

void deliver(const char* what, const std::function<void()>& action) {
    device::runLoop().deliver(action);
    fuzz::requireSpringBoardRunning(what);
}

void showSwitcher() {
    if (!sb::switcherShowing()) sb::showSwitcher();
    fuzz::requireSpringBoardRunning("a switcher presentation");
}

// The switcher's button of that kind now, or nil; looked up afresh since a kill may close the
// switcher and take its buttons away.
id buttonOfKind(const char* kind) {
    if (!sb::switcherShowing()) return nil;
    for (const device::ButtonInfo& button : device::buttonsIn(sb::containerView())) {
        if (button.kind == kind) return button.button;
    }
    return nil;
}

void tapSwitcherItem() {
    showSwitcher();
    const std::vector<std::string> running = sb::runningApps();
    if (!running.empty()) sb::tapSwitcherItem(running.back());
    fuzz::requireSpringBoardRunning("a tap on a switcher item");
}

void holdEachButton() {
    for (const char* kind : kButtonKinds) {
        showSwitcher();
        if (id button = buttonOfKind(kind))
            deliver("a long press", [button] { device::longPressButton(button); });
        device::runLoop().advance(kDelayedCallsTime);
        fuzz::requireSpringBoardRunning("the delayed calls of a long press");
    }
}

void tapEachButton() {
    for (const char* kind : kButtonKinds) {
        showSwitcher();
        if (id button = buttonOfKind(kind))
            deliver("a tap on a button", [button] { device::tapButton(button); });
    }
}

// The on action's write, or why it was refused: a file that shares one value so often that the
// settings it means would not fit in a file is read, and not written back.
std::optional<device::WriteFailure> useSwitch() {
    sw::switchState();
    sw::switchApply(0);
    device::runLoop().advance(kDelayedCallsTime);
    fuzz::requireSpringBoardRunning("the switch's off action");
    device::fileSystem().takeWriteFailure();
    sw::switchApply(1);
    fuzz::requireSpringBoardRunning("the switch's on action");
    return device::fileSystem().takeWriteFailure();
}

void checkRewrite(std::string_view input, const std::optional<device::WriteFailure>& refused) {
    std::optional<std::string> written = fuzz::deviceFileBytes(device::settings::kSettingsFilePath);
    if (!written) fuzz::fail("the switch's on action left no settings file");
    if (refused) {
        if (*written != input) fuzz::fail("a refused write changed the settings file");
        return;
    }
    if (std::optional<std::string> problem = fuzz::rewriteProblem(input, *written)) {
        fuzz::fail("the switch's on action rewrote the settings file wrongly: " + *problem);
    }
    // Which XML texts are property lists at all, libplist's parser decides for the device and
    // plistlib's is laxer (it skips stray text between elements, say): an XML input that the
    // device reads as none is not held against it. Every binary input is, since the device reads
    // that form itself.
    const bool readAsNone = !device::parsedPlistTree(input).has_value();
    if (readAsNone && !device::looksLikeBinaryPlist(input)) return;
    if (std::optional<std::string> problem =
            fuzz::plistlibRewriteProblem(input, *written, R"({"enable": True})")) {
        fuzz::fail("plistlib reads the on action's rewrite wrongly: " + *problem);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::bootFuzzDevice(kGeneration);
    return 0;
}

// A binary file may mean up to a million values in a few hundred bytes, and the system reads the
// file some twenty times an input: such inputs are left out, so that each run stays far inside
// the fuzzer's time per input (PlistReaderTest and PlistBombTest read them at the bounds).
constexpr std::size_t kMostValuesMeant = 20'000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (device::looksLikeBinaryPlist(input) &&
        device::binaryPlistValues(input).value_or(0) > kMostValuesMeant)
        return -1;  // not kept in the corpus
    fuzz::replaceDeviceFile(device::settings::kSettingsFilePath, input);
    deliver("the settings-changed notification", [] {
        device::postDarwinNotification(std::string(device::settings::kSettingsChangedNotification));
    });
    tapSwitcherItem();
    holdEachButton();
    tapEachButton();
    deliver("a kill pass from outside",
            [] { host::send(sb::switcherController(), "killApps"_sel); });
    sb::launchApp(fuzz::fuzzApps().front());
    fuzz::requireSpringBoardRunning("a front-application change");
    checkRewrite(input, useSwitch());
    fuzz::resetFuzzDevice();
    return 0;
}
