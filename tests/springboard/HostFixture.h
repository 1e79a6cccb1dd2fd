// A fresh device with SpringBoard alone (neither deliverable installed), so that what the
// tests see is the simulated host's own behaviour.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/SwitcherFixture.h"

namespace springboard_tests {

using testing_support::Gen;

inline constexpr const char* kMail = "com.example.mail";
inline constexpr const char* kMaps = "com.example.maps";
inline constexpr const char* kMusic = "com.example.music";

class HostTest : public testing_support::DeviceTest {
  protected:
    // Boots the generation with mail, maps and music installed and launched in that order.
    void bootHost(Gen generation) {
        profile.withExtension = false;
        profile.withSwitch = false;
        for (const char* app : {kMail, kMaps, kMusic}) profile.apps.push_back({app, app, {}});
        generation == Gen::switcher ? bootSwitcher() : bootSlider();
        for (const char* app : {kMail, kMaps, kMusic}) device::springboard::launchApp(app);
    }

    void act(const std::function<void()>& action) { device::runLoop().deliver(action); }

    // The "app" field of every event of that name, in order.
    std::vector<std::string> appsIn(const std::string& event) const {
        std::vector<std::string> apps;
        for (const device::TraceEvent& found : events(event)) {
            apps.push_back(found.fields["app"].is_null() ? "none"
                                                         : found.fields["app"].get<std::string>());
        }
        return apps;
    }
};

class GenerationTest : public HostTest, public ::testing::WithParamInterface<Gen> {};

inline std::string generationName(const ::testing::TestParamInfo<Gen>& info) {
    return testing_support::name(info.param);
}

}  // namespace springboard_tests
