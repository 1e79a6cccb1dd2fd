// A booted device with running applications and the switcher at hand, for the extension's and
// the switch's features, in either generation.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device/springboard/SpringBoard.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/uikit/UIKit.h"
#include "host/Platform.h"
#include "tests/support/DeviceFixture.h"

namespace testing_support {
using namespace device::literals;

using Gen = host::Generation;

inline const char* name(Gen generation) {
    return generation == Gen::switcher ? "switcher" : "slider";
}

class SwitcherTest : public DeviceTest {
  protected:
    // Boots the generation with `settings` in the file and launches `apps` in order (the last one
    // ends in front and first in the switcher).
    void start(Gen generation, const Settings& settings, const std::vector<std::string>& apps = {});

    // Runs one user action as a run-loop event.
    void act(const std::function<void()>& action) { device::runLoop().deliver(action); }
    // Advances the clock, exactly: wait(1.35_s).
    void wait(device::Nanoseconds time) { device::runLoop().advance(time); }
    void wait(double) = delete;

    std::vector<device::ButtonInfo> buttons() const;
    // Taps or long-presses the container's button of that kind ("kill", "big-left", ...).
    void tap(const std::string& kind);
    void hold(const std::string& kind);
    // Sends killApps to the switcher controller, as the switch does.
    void killFromOutside();

    // The applications quit since the last call, in order.
    std::vector<std::string> quitSinceLastLook();
    std::vector<std::string> urlsOpened() const;
    long settingsReads() const { return device::fileSystem().readCount(kSettingsDevicePath); }

    Gen generation = Gen::switcher;

  private:
    id buttonOfKind(const std::string& kind) const;
    std::size_t quitSeen_ = 0;
};

}  // namespace testing_support
