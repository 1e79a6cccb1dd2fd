// The enable controller: what it writes into the preferences domain, and when.
#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/settings/SettingsPane.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace settings = device::settings;

std::vector<bool> domainWrites() {
    std::vector<bool> written;
    for (const auto& e : device::trace().named("preference-set")) {
        if (e.fields["key"] == "enable") written.push_back(e.fields["value"]);
    }
    return written;
}

void post(const char* name) {
    device::runLoop().deliver([name] { device::postDarwinNotification(name); });
}

TEST_F(SwitcherTest, CreationWritesTheFilesEnableIntoTheDomain) {
    start(Gen::switcher, {{"enable", true}});
    EXPECT_EQ(domainWrites(), std::vector<bool>{true});
}

TEST_F(SwitcherTest, CreationWithoutAFileWritesNo) {
    start(Gen::switcher, {});
    EXPECT_EQ(domainWrites(), std::vector<bool>{false});
    EXPECT_EQ(settings::settingValue("enable"), settings::SettingValue(false));
}

TEST_F(SwitcherTest, SwitchOnTurnsTheControllerOnOnce) {
    start(Gen::switcher, {});
    post("com.quorvale.vantrel-on");
    post("com.quorvale.vantrel-on");
    EXPECT_EQ(domainWrites(), (std::vector<bool>{false, true}));
}

TEST_F(SwitcherTest, SettingsChangeIsFollowedWithoutWritingBack) {
    start(Gen::switcher, {{"enable", true}});
    writeSettings({{"enable", false}});
    post("com.quorvale.ferrowick.prefs");
    EXPECT_EQ(domainWrites(), std::vector<bool>{true});
    post("com.quorvale.vantrel-on");  // off now, so the switch-on writes again
    EXPECT_EQ(domainWrites(), (std::vector<bool>{true, true}));
}

class SwitchOnOrderTest : public SwitcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SwitchOnOrderTest, EndsOnWhicheverNotificationArrivesFirst) {
    start(Gen::switcher, {});
    writeSettings({{"enable", true}});
    const bool settingsFirst = GetParam();
    post(settingsFirst ? "com.quorvale.ferrowick.prefs" : "com.quorvale.vantrel-on");
    post(settingsFirst ? "com.quorvale.vantrel-on" : "com.quorvale.ferrowick.prefs");
    EXPECT_EQ(settings::settingValue("enable"), settings::SettingValue(true));
    // Taken over from the settings first, the switch-on finds nothing to write.
    const std::vector<bool> expected =
        settingsFirst ? std::vector<bool>{false} : std::vector<bool>{false, true};
    EXPECT_EQ(domainWrites(), expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, SwitchOnOrderTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "SettingsFirst" : "SwitchOnFirst");
});

TEST_F(SwitcherTest, SliderHasNoControllerAndIgnoresTheSwitchOn) {
    start(Gen::slider, {});
    post("com.quorvale.vantrel-on");
    EXPECT_TRUE(domainWrites().empty());
}

}  // namespace
