// The Settings application running the shipped pane and AppList's list of kept applications:
// what each page shows, where its values come from, what a change writes and notifies, and that
// the extension follows.
#include <gtest/gtest.h>

#include "device/settings/SettingsApp.h"
#include "device/settings/SettingsPane.h"
#include "device/springboard/SpringBoard.h"
#include "tests/support/SwitcherFixture.h"

namespace springboard_tests {
namespace {
namespace st = device::settings;
namespace sb = device::springboard;
using device::screen::SettingsRow;
using testing_support::Gen;
using testing_support::SettingValue;

constexpr const char* kMail = "com.example.mail";
constexpr const char* kMaps = "com.example.maps";

class SettingsAppFixture : public testing_support::SwitcherTest {
  protected:
    // The row of the page in front whose key (or, for links, label) is `name`.
    SettingsRow row(const std::string& name) {
        const std::optional<device::screen::SettingsPage> page = st::settingsPage();
        EXPECT_TRUE(page) << "Settings is not in front";
        if (page) {
            for (const auto& group : page->groups)
                for (const SettingsRow& found : group.rows)
                    if (found.key == name || (found.key.empty() && found.label == name))
                        return found;
        }
        ADD_FAILURE() << "no row " << name;
        return {};
    }

    // The event names from the first `settings-changed` on, of the events a change makes.
    std::vector<std::string> changeSteps() const {
        std::vector<std::string> steps;
        bool started = false;
        for (const device::TraceEvent& event : device::trace().events()) {
            started |= event.name == "settings-changed";
            if (started && (event.name == "settings-changed" || event.name == "settings-written" ||
                            event.name == "notification"))
                steps.push_back(event.name + ":" + event.fields.value("by", "") +
                                event.fields.value("name", ""));
        }
        return steps;
    }
};

class SettingsAppTest : public SettingsAppFixture, public ::testing::WithParamInterface<Gen> {};

TEST_P(SettingsAppTest, ThePaneReadsThroughTheDomainAndFallsBackToItsDefaults) {
    start(GetParam(), {{"AutoHide", true}, {"btnWidth", 7LL}, {"urlScheme", "mail:"}});
    st::openSettings("Ferrowick");
    EXPECT_EQ(st::settingsPage()->title, "Ferrowick");
    EXPECT_EQ(st::settingsPage()->back, "Settings");
    EXPECT_TRUE(row("AutoHide").on);
    EXPECT_FALSE(row("KillMusic").on);
    EXPECT_EQ(row("btnWidth").text, "7");
    EXPECT_EQ(row("btnHeight").text, "0");  // the cell's default, a text
    EXPECT_EQ(row("urlScheme").text, "mail:");
    EXPECT_EQ(row("Kept applications").kind, SettingsRow::Kind::link);
    std::map<std::string, std::string> from;
    for (const device::TraceEvent& read : events("settings-value"))
        from[read.fields.value("key", "")] = read.fields.value("from", "");
    EXPECT_EQ(from["AutoHide"], "domain");
    EXPECT_EQ(from["btnWidth"], "domain");
    EXPECT_EQ(from["KillMusic"], "default");
    EXPECT_EQ(from["btnHeight"], "default");
}

TEST_P(SettingsAppTest, ASwitchWritesTheDomainThenNotifiesAndTheExtensionFollows) {
    start(GetParam(), {{"enable", true}, {"KillMusic", 0LL}}, {kMail});
    st::openSettings("Ferrowick");
    st::settingsToggle("Hidebutton");
    EXPECT_EQ(changeSteps(),
              (std::vector<std::string>{"settings-changed:", "settings-written:settings-app",
                                        "notification:com.quorvale.ferrowick.prefs"}));
    EXPECT_EQ(st::settingValue("Hidebutton"), SettingValue(true));
    // Every other entry is kept as it was, in value and type.
    EXPECT_EQ(st::settingValue("KillMusic"), SettingValue(0LL));
    EXPECT_TRUE(row("Hidebutton").on);
    sb::showSwitcher();
    EXPECT_TRUE(buttons().empty()) << "Hidebutton, turned on in Settings, still shows a button";

    sb::hideSwitcher();
    sb::launchApp(sb::kSettingsBundleId);
    st::settingsToggle("Hidebutton");
    EXPECT_EQ(st::settingValue("Hidebutton"), SettingValue(false));
    sb::showSwitcher();
    EXPECT_EQ(buttons().size(), 1u);
}

TEST_P(SettingsAppTest, TextCellsTakeWhatTheirKeyboardTypes) {
    start(GetParam(), {{"enable", true}});
    st::openSettings("Ferrowick");
    st::settingsType("btnHeight", "12");
    // The Preferences framework stores a text cell's text; the extension reads it as a number.
    EXPECT_EQ(st::settingValue("btnHeight"), SettingValue(std::string("12")));
    st::settingsType("urlScheme", "mail:inbox?a=1");
    EXPECT_EQ(st::settingValue("urlScheme"), SettingValue(std::string("mail:inbox?a=1")));
    const std::size_t written = events("settings-written").size();
    const struct {
        const char* key;
        const char* text;
    } refused[] = {{"btnHeight", "12a"}, {"btnWidth", "1 2"}, {"urlScheme", "mail: inbox"}};
    for (const auto& typed : refused)
        EXPECT_THROW(st::settingsType(typed.key, typed.text), std::invalid_argument) << typed.text;
    EXPECT_EQ(events("settings-written").size(), written);
    sb::showSwitcher();
    ASSERT_EQ(buttons().size(), 1u);
    EXPECT_EQ(buttons()[0].frame.origin.y, 568 - 31 - 12);
}

TEST_P(SettingsAppTest, AnApplicationKeptFromTheListIsSparedByTheKill) {
    start(GetParam(), {{"enable", true}}, {kMail, kMaps});
    st::openSettings("Ferrowick");
    st::settingsLink("Kept applications");
    const std::optional<device::screen::SettingsPage> page = st::settingsPage();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->groups.size(), 2u);
    EXPECT_EQ(page->groups[0].header, "User Applications");
    std::vector<std::string> listed;
    for (const auto& group : page->groups)
        for (const SettingsRow& app : group.rows) listed.push_back(app.key);
    EXPECT_EQ(listed,
              (std::vector<std::string>{kMail, kMaps, sb::kSafariBundleId, sb::kSettingsBundleId}));
    EXPECT_FALSE(row(kMail).on);

    st::settingsKeep(kMail, true);
    EXPECT_EQ(changeSteps(),
              (std::vector<std::string>{"settings-changed:", "settings-written:applist",
                                        "notification:com.quorvale.ferrowick.prefs"}));
    EXPECT_EQ(st::settingValue(kMail), SettingValue(true));  // the bare identifier: no prefix
    EXPECT_TRUE(row(kMail).on);

    sb::showSwitcher();
    tap("kill");
    const std::vector<std::string> quit = quitSinceLastLook();
    EXPECT_EQ(std::count(quit.begin(), quit.end(), kMail), 0);
    EXPECT_EQ(std::count(quit.begin(), quit.end(), kMaps), 1);

    sb::launchApp(sb::kSettingsBundleId);
    st::settingsKeep(kMail, false);
    EXPECT_EQ(st::settingValue(kMail), SettingValue(false));
}

INSTANTIATE_TEST_SUITE_P(Generations, SettingsAppTest,
                         ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return testing_support::name(info.param); });

class SettingsAppUseTest : public SettingsAppFixture {};

TEST_F(SettingsAppUseTest, AddressesOpenThePaneTheyNameAndOtherwiseTheFirstPage) {
    start(Gen::switcher, {});
    const struct {
        const char* url;
        const char* title;
    } cases[] = {{"prefs:root=Ferrowick", "Ferrowick"},
                 {"prefs:root=Tweaks&path=Ferrowick", "Ferrowick"},
                 {"prefs:", "Settings"},
                 {"prefs:root=Elsewhere", "Settings"}};
    for (const auto& opened : cases) {
        sb::openUrl(opened.url);
        ASSERT_TRUE(st::settingsPage()) << opened.url;
        EXPECT_EQ(st::settingsPage()->title, opened.title) << opened.url;
    }
    EXPECT_EQ(row("Ferrowick").kind, SettingsRow::Kind::link);
    st::settingsLink("Ferrowick");
    st::settingsBack();
    EXPECT_EQ(st::settingsPage()->title, "Settings");
}

TEST_F(SettingsAppUseTest, EachUseNamesWhatIsMissingAndChangesNothing) {
    start(Gen::switcher, {}, {kMail});
    EXPECT_THROW(st::settingsToggle("enable"), std::logic_error);  // Settings is not in front
    EXPECT_THROW(st::openSettings("Elsewhere"), std::invalid_argument);
    st::openSettings();
    EXPECT_THROW(st::settingsBack(), std::logic_error);            // the first page
    EXPECT_THROW(st::settingsToggle("enable"), std::logic_error);  // no pane shows
    st::settingsLink("Ferrowick");
    EXPECT_THROW(st::settingsToggle("btnHeight"), std::invalid_argument);  // a text cell
    EXPECT_THROW(st::settingsType("enable", "1"), std::invalid_argument);  // a switch cell
    EXPECT_THROW(st::settingsToggle("Unknown"), std::invalid_argument);
    EXPECT_THROW(st::settingsKeep(kMail, true), std::logic_error);  // not the list
    EXPECT_THROW(st::settingsLink("Elsewhere"), std::invalid_argument);
    st::settingsLink("Kept applications");
    EXPECT_THROW(st::settingsKeep("com.example.absent", true), std::invalid_argument);
    sb::pressHome();
    EXPECT_EQ(st::settingsPage(), std::nullopt);
    EXPECT_THROW(st::settingsKeep(kMail, true), std::logic_error);
    EXPECT_TRUE(events("settings-written").empty());
    EXPECT_TRUE(events("settings-changed").empty());
}

// A pane is outside input: a domain that is no name cannot make its cell write elsewhere.
TEST_F(SettingsAppUseTest, ACellWhoseDomainIsNoNameWritesNothing) {
    start(Gen::switcher, {});
    writeDeviceFile("/Library/PreferenceLoader/Preferences/Other.plist",
                    R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>entry</key><dict><key>label</key><string>Other</string></dict>
<key>items</key><array>
<dict><key>cell</key><string>PSSwitchCell</string><key>key</key><string>on</string>
<key>defaults</key><string>../../../Library/Evil</string></dict>
</array></dict></plist>
)");
    st::openSettings("Other");
    EXPECT_FALSE(row("on").on);
    EXPECT_THROW(st::settingsToggle("on"), std::invalid_argument);
    EXPECT_TRUE(events("settings-written").empty());
    EXPECT_FALSE(std::filesystem::exists(hostPath("/Library/Evil.plist")));
}

// A page reads the store behind its cells once each time it is shown, however many cells it
// has: the file read counts the device's file layer keeps.
TEST_F(SettingsAppUseTest, APageReadsItsStoreOnceHoweverManyCellsItHas) {
    testing_support::Settings keep;
    std::vector<std::string> apps;
    for (int i = 0; i < 40; ++i) {
        apps.push_back("com.example.app" + std::to_string(i));
        keep.emplace_back(apps.back(), i % 2 == 0);
    }
    start(Gen::switcher, keep, apps);
    st::openSettings("Ferrowick");
    st::settingsLink("Kept applications");
    auto reads = [] {
        return device::fileSystem().peekCount(testing_support::kSettingsDevicePath);
    };
    const long before = reads();
    const std::optional<device::screen::SettingsPage> page = st::settingsPage();
    EXPECT_EQ(reads() - before, 1);
    ASSERT_TRUE(page);
    int kept = 0;
    for (const auto& group : page->groups)
        for (const SettingsRow& app : group.rows) kept += app.on;
    EXPECT_EQ(kept, 20);
    EXPECT_TRUE(row("com.example.app2").on);
    EXPECT_FALSE(row("com.example.app3").on);

    const long shown = reads();
    st::settingsBack();  // the pane, shown again: its switches and texts read one store
    EXPECT_EQ(reads() - shown, 1);
}

// A change to a row below the screen scrolls it into view first, as a user scrolls to it; the
// page never scrolls past its end nor above its top.
TEST_F(SettingsAppUseTest, ARowChangedBelowTheScreenIsScrolledIntoView) {
    start(Gen::switcher, {});
    st::openSettings("Ferrowick");
    EXPECT_EQ(st::settingsPage()->scroll, 0);
    st::settingsType("urlScheme", "mail:");
    const double scrolled = st::settingsPage()->scroll;
    EXPECT_GT(scrolled, 0);
    st::settingsScroll(5);
    const double end = st::settingsPage()->scroll;
    EXPECT_GT(end, scrolled) << "the URL's footer and the page's margin lie below it";
    st::settingsScroll(1);
    EXPECT_EQ(st::settingsPage()->scroll, end);
    st::settingsScroll(-5);
    EXPECT_EQ(st::settingsPage()->scroll, 0);
}

}  // namespace
}  // namespace springboard_tests
