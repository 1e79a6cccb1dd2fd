// The settings pane's writes and notification, the other programs' silent edits, and the
// settings organiser's files.
#include <gtest/gtest.h>

#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/settings/SettingsPane.h"
#include "device/substrate/Substrate.h"
#include "device/system/FileSystem.h"
#include "host/Platform.h"
#include "tests/springboard/HostFixture.h"
#include "tests/support/HostFiles.h"

namespace springboard_tests {
namespace {
namespace st = device::settings;
using st::SettingValue;

// The notifications an observer in SpringBoard received, with the file as it was then.
std::vector<std::optional<SettingValue>> enableSeenAtNotification;

void settingsChanged(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
    enableSeenAtNotification.push_back(st::settingValue("enable"));
}

class SettingsPaneTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        bootHost(Gen::switcher);
        device::runLoop().deliver([] {
            CFNotificationCenterAddObserver(
                CFNotificationCenterGetDarwinNotifyCenter(), nullptr, settingsChanged,
                device::makeString(std::string(st::kSettingsChangedNotification)), nullptr,
                CFNotificationSuspensionBehaviorDeliverImmediately);
        });
    }

    std::string fileBytes(std::string_view devicePath) const {
        return testing_support::fileContents(hostPath(std::string(devicePath)));
    }

    std::vector<std::string> writers() const {
        std::vector<std::string> by;
        for (const device::TraceEvent& event : events("settings-written"))
            by.push_back(event.fields["by"]);
        return by;
    }
};

TEST_F(SettingsPaneTest, EachPaneChangeRewritesTheFileAndThenNotifies) {
    st::setSetting("enable", true);
    st::setSetting("btnHeight", 12.5);
    st::keepApp(kMail);
    st::unkeepApp(kMaps);
    st::removeSetting("btnHeight");

    EXPECT_EQ(st::settingValue("enable"), SettingValue(true));
    EXPECT_EQ(st::settingValue(kMail), SettingValue(true));
    EXPECT_EQ(st::settingValue(kMaps), SettingValue(false));
    EXPECT_EQ(st::settingValue("btnHeight"), std::nullopt);
    EXPECT_EQ(writers(), std::vector<std::string>(5, "settings-pane"));
    // The observer ran after each write, and saw the file already written.
    EXPECT_EQ(enableSeenAtNotification,
              std::vector<std::optional<SettingValue>>(5, SettingValue(true)));
    EXPECT_EQ(events("notification").size(), 5u);

    st::clearSettings();
    EXPECT_EQ(st::settingValue("enable"), std::nullopt);
    EXPECT_EQ(enableSeenAtNotification.size(), 6u);
}

TEST_F(SettingsPaneTest, AKeyTheFileCannotHoldByteForByteIsRefusedAndNothingIsWritten) {
    st::setSetting("enable", true);
    const std::string before = fileBytes(st::kSettingsFilePath);
    for (const std::string& key : {std::string("com.a\0b", 7), std::string("com.\xff\xfe"),
                                   std::string("\xc0\xaf"), std::string("\xed\xa0\x80")}) {
        EXPECT_THROW(st::keepApp(key), std::invalid_argument);
        EXPECT_THROW(st::setSetting(key, true), std::invalid_argument);
    }
    st::keepApp("com.example.caf\xc3\xa9");
    EXPECT_EQ(st::settingValue("com.example.caf\xc3\xa9"), SettingValue(true));
    EXPECT_EQ(writers().size(), 2u);
    EXPECT_NE(fileBytes(st::kSettingsFilePath), before);
}

TEST_F(SettingsPaneTest, OtherProgramsChangeTheFileWithoutNotifying) {
    st::fileSet("urlScheme", std::string("https://example.org"));
    st::fileSet("enable", true);
    st::fileRemove("enable");
    EXPECT_EQ(st::settingValue("urlScheme"), SettingValue(std::string("https://example.org")));
    EXPECT_EQ(st::settingValue("enable"), std::nullopt);

    st::fileGarbage();
    EXPECT_EQ(st::settingValue("urlScheme"), std::nullopt);
    st::fileDelete();
    EXPECT_FALSE(device::fileSystem().exists(st::kSettingsFilePath));
    EXPECT_TRUE(events("notification").empty());
    EXPECT_EQ(writers(), std::vector<std::string>(4, "other-program"));

    // The pane starts afresh from a file that is no property list.
    st::fileGarbage();
    st::keepApp(kMusic);
    EXPECT_EQ(st::settingValue(kMusic), SettingValue(true));
}

TEST_F(SettingsPaneTest, TheChosenFormatIsKeptByEveryLaterWrite) {
    st::setSetting("enable", true);
    EXPECT_EQ(fileBytes(st::kSettingsFilePath).rfind("<?xml", 0), 0u);
    st::setFileFormat(device::PlistFormat::binary);
    EXPECT_EQ(fileBytes(st::kSettingsFilePath).rfind("bplist00", 0), 0u);
    st::setSetting("AutoHide", true);
    EXPECT_EQ(fileBytes(st::kSettingsFilePath).rfind("bplist00", 0), 0u);
    EXPECT_EQ(st::settingValue("enable"), SettingValue(true));
    EXPECT_EQ(st::settingValue("AutoHide"), SettingValue(true));
}

TEST_F(SettingsPaneTest, OrganiserFilesAreLaidAsAsked) {
    using P = st::OrganiserPreferences;
    st::setOrganiserLibrary(true);
    EXPECT_TRUE(device::fileSystem().exists(st::kOrganiserLibraryPath));
    EXPECT_EQ(fileBytes(st::kOrganiserLibraryPath), "");
    // The placeholder has no filter, so the substrate skips it rather than opening it.
    device::runLoop().deliver([] {
        device::loadDynamicLibraries(device::kSpringBoardBundleId, device::kSpringBoardExecutable);
    });
    ASSERT_EQ(events("library-skipped").size(), 1u);
    EXPECT_EQ(events("library-skipped")[0].fields["reason"], "filter");
    st::setOrganiserLibrary(false);
    EXPECT_FALSE(device::fileSystem().exists(st::kOrganiserLibraryPath));

    const std::vector<std::pair<P, std::string>> cases = {{P::showTweaksTrue, "<true/>"},
                                                          {P::showTweaksFalse, "<false/>"},
                                                          {P::missingKey, "<dict/>"}};
    for (const auto& [preferences, expected] : cases) {
        st::setOrganiserPreferences(preferences);
        EXPECT_NE(fileBytes(st::kOrganiserPreferencesPath).find(expected), std::string::npos)
            << expected;
    }
    st::setOrganiserPreferences(P::garbage);
    EXPECT_EQ(device::parseDictionary(fileBytes(st::kOrganiserPreferencesPath), false), nil);
    st::setOrganiserPreferences(P::absent);
    EXPECT_FALSE(device::fileSystem().exists(st::kOrganiserPreferencesPath));
}

}  // namespace
}  // namespace springboard_tests
