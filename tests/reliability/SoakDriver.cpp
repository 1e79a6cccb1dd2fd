#include "tests/reliability/SoakDriver.h"

#include <unistd.h>

#include <fstream>

#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/springboard/SpringBoard.h"
#include "device/switchhost/SwitchHost.h"
#include "device/system/RunLoop.h"
#include "device/uikit/UIKit.h"

namespace reliability {
namespace sb = device::springboard;
namespace st = device::settings;
namespace sw = device::switchhost;
using namespace device::literals;

namespace {

void pressAlertIfShown() {
    device::runLoop().deliver([] { device::pressAlertButton(0); });
}

// The first button the switcher shows, or nil.
id anyButton() {
    const std::vector<device::ButtonInfo> buttons = device::buttonsIn(sb::containerView());
    return buttons.empty() ? nil : buttons.front().button;
}

}  // namespace

SoakDriver::SoakDriver(unsigned seed, std::vector<std::string> apps,
                       std::vector<std::pair<std::string, st::SettingValue>> settings)
    : random_(seed), apps_(std::move(apps)), settings_(std::move(settings)) {}

bool SoakDriver::chance(int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
}

const std::string& SoakDriver::anyApp() {
    return apps_[std::uniform_int_distribution<std::size_t>(0, apps_.size() - 1)(random_)];
}

void SoakDriver::step() {
    switch (std::uniform_int_distribution<int>(0, 9)(random_)) {
        case 0:
        case 1:
            userStep();
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            switcherStep();
            break;
        case 6:
        case 7:
            settingsStep();
            break;
        default:
            switchStep();
            break;
    }
}

// Front changes, media, orientation, locking, Control Center, alerts and the clock.
void SoakDriver::userStep() {
    if (device::visibleAlert() != nil) return count("alert-ok"), pressAlertIfShown();
    if (sb::deviceLocked())
        return chance(50) ? (count("unlock"), sb::unlock())
                          : (count("wait"), device::runLoop().advance(1.5_s));
    switch (std::uniform_int_distribution<int>(0, 7)(random_)) {
        case 0:
            return count("launch"), sb::launchApp(anyApp());
        case 1:
            return count("home"), sb::pressHome();
        case 2:
            return count("media"), chance(50) ? sb::playMedia(anyApp()) : sb::stopMedia();
        case 3:
            return count("orientation"),
                   sb::setOrientation(std::uniform_int_distribution<long>(0, 4)(random_));
        case 4:
            return count("lock"), sb::lock();
        case 5:
            return count("control-center"),
                   chance(50) ? sb::showControlCenter() : sb::hideControlCenter();
        default:
            return count("wait"), device::runLoop().advance(device::nanosecondsFromDelay(
                                      std::uniform_real_distribution<double>(0, 2)(random_)));
    }
}

// Presentations, item taps, and taps and long presses on the buttons (kill passes).
void SoakDriver::switcherStep() {
    if (sb::deviceLocked()) return userStep();
    if (!sb::switcherShowing()) return count("show"), sb::showSwitcher();
    const std::vector<std::string> running = sb::runningApps();
    id button = anyButton();
    const int choice = std::uniform_int_distribution<int>(0, 4)(random_);
    if (choice <= 1 && button != nil) {
        return count("tap-button"),
               device::runLoop().deliver([button] { device::tapButton(button); });
    }
    if (choice == 2 && button != nil) {
        return count("hold-button"),
               device::runLoop().deliver([button] { device::longPressButton(button); });
    }
    if (choice == 3 && !running.empty())
        return count("tap-item"), sb::tapSwitcherItem(running.front());
    count("hide");
    sb::hideSwitcher();
}

// The settings pane's changes (each with its notification), and the notifications alone.
void SoakDriver::settingsStep() {
    const auto& [key, unused] =
        settings_[std::uniform_int_distribution<std::size_t>(0, settings_.size() - 1)(random_)];
    if (chance(20)) {
        count("notify");
        return device::runLoop().deliver(
            [] { device::postDarwinNotification(std::string(st::kSettingsChangedNotification)); });
    }
    count("setting");
    // "enable" stays on most of the time, so that the buttons and kill passes keep coming.
    st::setSetting(key, key == "enable" ? chance(80) : chance(50));
}

void SoakDriver::switchStep() {
    switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
        case 0:
            return count("switch-off"), sw::switchApply(0);
        case 1:
            return count("switch-on"), sw::switchApply(1);
        case 2:
            return count("switch-tap"), sw::switchTap();
        default:
            return count("switch-hold"), sw::switchHold();
    }
}

void SoakDriver::settle() {
    for (int round = 0; round < 2; ++round) {
        pressAlertIfShown();
        sb::unlock();
        device::runLoop().advance(3_s);
    }
    sb::hideControlCenter();
    sb::hideSwitcher();
    sb::stopMedia();
    sb::setOrientation(1);
    for (const auto& [key, value] : settings_) st::setSetting(key, value);
    for (const std::string& app : apps_) sb::launchApp(app);
    sb::showSwitcher();
    sb::hideSwitcher();
}

long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace reliability
