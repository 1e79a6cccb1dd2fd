// The settings pane's writes and notification, the other programs' silent edits, and the
// settings organiser's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/foundation/BinaryPlist.h"
#include "device/foundation/PlistTree.h"
#include "device/foundation/Utf16.h"
#include "device/settings/SettingsPane.h"
#include "device/substrate/Substrate.h"
#include "device/system/FileSystem.h"
#include "host/Platform.h"
#include "tests/springboard/HostFixture.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PlistFiles.h"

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

    // Another program starts afresh from a file that is no property list.
    st::fileGarbage();
    st::fileSet(kMusic, true);
    EXPECT_EQ(st::settingValue(kMusic), SettingValue(true));
}

// What the pane could not read is still the user's: it is left byte for byte, the change is
// refused with the reason, and the refusal is noted for whoever asked for the write. Clearing
// the settings, which reads nothing, starts afresh.
TEST_F(SettingsPaneTest, ThePaneLeavesAFileItCannotReadAsItIsAndSaysWhy) {
    st::fileGarbage();
    const std::string garbage = fileBytes(st::kSettingsFilePath);
    device::fileSystem().takeWriteFailure();
    st::keepApp(kMusic);
    EXPECT_EQ(fileBytes(st::kSettingsFilePath), garbage);
    const device::TraceEvent refused = events("settings-written").back();
    EXPECT_EQ(refused.fields["ok"], false);
    EXPECT_EQ(refused.fields["reason"], "it is no property list the device reads; left as it is");
    const std::optional<device::WriteFailure> failure = device::fileSystem().takeWriteFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->devicePath, st::kSettingsFilePath);

    st::clearSettings();
    st::keepApp(kMusic);
    EXPECT_EQ(st::settingValue(kMusic), SettingValue(true));
    EXPECT_FALSE(device::fileSystem().takeWriteFailure());
}

// Whatever the device reads, its rewrite reads back: 1,000 <true/> become a binary file of a
// handful of objects (the one true shared), which reads as every one of those values; a binary
// file with 3-byte references, 3.4 MB, would take more than 4 MiB as the device writes it, so
// the change is refused with the reason and the file stays as it was, still read.
TEST_F(SettingsPaneTest, ARewriteReadsBackOrIsRefusedWithTheReason) {
    const std::string settings = hostPath(std::string(st::kSettingsFilePath));
    std::string trues =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>enable</key><true/><key>many</key><array>";
    for (int i = 0; i < 1000; ++i) trues += "<true/>";
    trues += "</array></dict></plist>\n";
    std::ofstream(settings, std::ios::binary) << trues;
    st::setFileFormat(device::PlistFormat::binary);
    st::setSetting("AutoHide", true);
    EXPECT_EQ(st::settingValue("AutoHide"), SettingValue(true));
    const std::string written = fileBytes(st::kSettingsFilePath);
    ASSERT_TRUE(device::looksLikeBinaryPlist(written));
    const std::optional<device::PlistNode> read = device::parsedPlistTree(written);
    ASSERT_TRUE(read);
    const auto many = std::find(read->keys.begin(), read->keys.end(), "many") - read->keys.begin();
    EXPECT_EQ(read->children[static_cast<std::size_t>(many)].children.size(), 1000u);

    const std::string wide = testing_support::binaryIntegerArray(420000, 3);
    ASSERT_LE(wide.size(), device::kMaxPlistFileBytes);
    std::ofstream(settings, std::ios::binary) << wide;
    st::setSetting("Left", true);
    EXPECT_EQ(fileBytes(st::kSettingsFilePath), wide);
    EXPECT_EQ(st::settingValue("enable"), SettingValue(true));
    const device::TraceEvent refused = events("settings-written").back();
    EXPECT_EQ(refused.fields["ok"], false);
    EXPECT_NE(refused.fields["reason"].get<std::string>().find("more than the 4,194,304"),
              std::string::npos)
        << refused.fields["reason"];
}

// Editors save XML with a byte-order mark, or as UTF-16; the device reads every such file as
// the platform does, so a pane change keeps every entry. UTF-16 that is cut short is no text,
// and the pane leaves it as it is.
TEST_F(SettingsPaneTest, XmlWithAByteOrderMarkOrInUtf16ReadsAndAChangeKeepsEveryEntry) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict>"
        "<key>enable</key><true/><key>com.example.mail</key><true/>"
        "<key>urlScheme</key><string>caf\xC3\xA9://\xF0\x9F\x98\x80</string></dict></plist>\n";
    const std::vector<std::uint16_t> units = device::utf16FromUtf8(xml).value();
    const auto utf16 = [&](bool big) {
        std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
        for (std::uint16_t unit : units) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
            bytes += big ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {{"UTF-8 with a mark", "\xEF\xBB\xBF" + xml},
                 {"UTF-16, big-endian", utf16(true)},
                 {"UTF-16, little-endian", utf16(false)}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        std::ofstream(hostPath(std::string(st::kSettingsFilePath)), std::ios::binary) << form.bytes;
        st::setSetting("AutoHide", true);
        EXPECT_EQ(st::settingValue("enable"), SettingValue(true));
        EXPECT_EQ(st::settingValue(kMail), SettingValue(true));
        EXPECT_EQ(st::settingValue("urlScheme"),
                  SettingValue(std::string("caf\xC3\xA9://\xF0\x9F\x98\x80")));
        EXPECT_EQ(st::settingValue("AutoHide"), SettingValue(true));
    }
    const std::string cut = utf16(true).substr(0, 101);
    std::ofstream(hostPath(std::string(st::kSettingsFilePath)), std::ios::binary) << cut;
    st::setSetting("AutoHide", true);
    EXPECT_EQ(fileBytes(st::kSettingsFilePath), cut);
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
