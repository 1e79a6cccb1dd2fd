// A long random run of what a user does on a booted device: switcher presentations, item taps,
// kill passes, long presses, settings changes and notifications, switch requests, front changes,
// media, locking, the clock. Every step is one thing the device can take in its present state.
#pragma once

#include <map>
#include <random>
#include <string>
#include <vector>

#include "device/settings/SettingsPane.h"

namespace reliability {

class SoakDriver {
  public:
    // The applications are launched in order by settle(); `settings` are the settings-pane values
    // that settle() puts back (the steps only change these keys).
    SoakDriver(unsigned seed, std::vector<std::string> apps,
               std::vector<std::pair<std::string, device::settings::SettingValue>> settings);

    // One random step.
    void step();
    // Brings the device back to the same state each time: no alert, unlocked, no timer due, the
    // settings as given, every application running in launch order, the switcher captured and
    // closed.
    void settle();

    // How many of each kind of step were run.
    const std::map<std::string, long>& stepsRun() const { return stepsRun_; }

  private:
    bool chance(int percent);
    const std::string& anyApp();
    void userStep();
    void switcherStep();
    void settingsStep();
    void switchStep();
    void count(const char* kind) { ++stepsRun_[kind]; }

    std::mt19937 random_;
    std::vector<std::string> apps_;
    std::vector<std::pair<std::string, device::settings::SettingValue>> settings_;
    std::map<std::string, long> stepsRun_;
};

// The process's resident memory, from /proc/self/statm.
long residentBytes();

}  // namespace reliability
