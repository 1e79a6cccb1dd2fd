// URL opening through UIApplication, the lock with its deferred addresses, and Control Center.
#include <gtest/gtest.h>

#include "device/foundation/Foundation.h"
#include "host/Message.h"
#include "tests/springboard/HostFixture.h"

namespace springboard_tests {
namespace {
using namespace host::literals;
namespace sb = device::springboard;

class UrlTest : public GenerationTest {
  protected:
    // What the shared application answers to canOpenURL: or openURL: for the text.
    bool ask(SEL selector, const std::string& text) {
        BOOL answer = NO;
        act([&] {
            id url = host::send<id>(objc_getClass("NSURL"), "URLWithString:"_sel,
                                    device::makeString(text));
            id application =
                host::send<id>(objc_getClass("UIApplication"), "sharedApplication"_sel);
            answer = host::send<BOOL>(application, selector, url);
        });
        return answer == YES;
    }
};

TEST_P(UrlTest, AnInstalledSchemeOpensItsAppAndAnUnknownOneNothing) {
    profile.apps.push_back({"com.example.notes", "Notes", {"notes"}});
    bootHost(GetParam());
    EXPECT_TRUE(ask("canOpenURL:"_sel, "HTTPS://example.org"));
    EXPECT_TRUE(ask("canOpenURL:"_sel, "notes:today"));
    EXPECT_FALSE(ask("canOpenURL:"_sel, "unknown:thing"));

    EXPECT_TRUE(ask("openURL:"_sel, "notes:today"));
    EXPECT_EQ(sb::frontApp(), "com.example.notes");
    EXPECT_FALSE(ask("openURL:"_sel, "unknown:thing"));
    EXPECT_EQ(sb::frontApp(), "com.example.notes");
    ASSERT_EQ(events("url-opened").size(), 1u);
    EXPECT_EQ(events("url-opened")[0].fields["app"], "com.example.notes");
    EXPECT_EQ(events("url-unhandled").size(), 1u);
}

TEST_P(UrlTest, SettingsRecordsThePaneOfEveryPrefsAddress) {
    bootHost(GetParam());
    EXPECT_EQ(sb::lastSettingsPane(), std::nullopt);
    for (const std::string pane : {"root=Tweaks&path=Ferrowick", "root=Ferrowick", ""}) {
        EXPECT_TRUE(ask("openURL:"_sel, "prefs:" + pane));
        EXPECT_EQ(sb::lastSettingsPane(), pane);
        EXPECT_EQ(events("url-opened").back().fields["pane"], pane);
        EXPECT_EQ(sb::frontApp(), sb::kSettingsBundleId);
    }
}

TEST_P(UrlTest, AnAddressOpenedWhileLockedTakesEffectAtUnlock) {
    bootHost(GetParam());
    id agent = host::send<id>(objc_getClass("SBUserAgent"), "sharedUserAgent"_sel);
    sb::lock();
    EXPECT_TRUE(host::send<BOOL>(agent, "deviceIsLocked"_sel));
    EXPECT_TRUE(ask("openURL:"_sel, "prefs:"));
    EXPECT_TRUE(ask("openURL:"_sel, "https://example.org"));
    EXPECT_EQ(sb::frontApp(), kMusic);
    EXPECT_TRUE(events("url-opened").empty());
    EXPECT_EQ(appsIn("url-deferred"),
              (std::vector<std::string>{sb::kSettingsBundleId, sb::kSafariBundleId}));

    sb::unlock();
    EXPECT_FALSE(host::send<BOOL>(agent, "deviceIsLocked"_sel));
    EXPECT_EQ(appsIn("url-opened"),
              (std::vector<std::string>{sb::kSettingsBundleId, sb::kSafariBundleId}));
    EXPECT_EQ(sb::frontApp(), sb::kSafariBundleId);
    EXPECT_EQ(sb::lastSettingsPane(), "");
    sb::lock();
    sb::unlock();
    EXPECT_EQ(events("url-opened").size(), 2u);  // each waiting address opens once
}

TEST_P(UrlTest, ControlCenterClosesOnRequestAndSaysWhetherItShowed) {
    bootHost(GetParam());
    id controlCenter =
        host::send<id>(objc_getClass("SBControlCenterController"), "sharedInstance"_sel);
    sb::showControlCenter();
    EXPECT_TRUE(sb::controlCenterShowing());
    act([&] { host::send(controlCenter, "dismissAnimated:"_sel, BOOL{YES}); });
    EXPECT_FALSE(sb::controlCenterShowing());
    act([&] { host::send(controlCenter, "dismissAnimated:"_sel, BOOL{NO}); });
    const auto dismissed = events("control-center-dismissed");
    ASSERT_EQ(dismissed.size(), 2u);
    EXPECT_EQ(dismissed[0].fields,
              (device::Fields{{"animated", true}, {"showing", true}, {"by", "request"}}));
    EXPECT_EQ(dismissed[1].fields["showing"], false);
    EXPECT_EQ(dismissed[1].fields["animated"], false);
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, UrlTest, ::testing::Values(Gen::switcher, Gen::slider),
                         generationName);

}  // namespace
}  // namespace springboard_tests
