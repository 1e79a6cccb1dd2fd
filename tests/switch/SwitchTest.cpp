// The switch in Control Center: its state, the on request, the kill request unlocked and locked,
// and the settings shortcut.
#include "device/profile/Models.h"
#include "device/settings/DeviceFiles.h"
#include "device/settings/SettingsPane.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/support/SwitcherFixture.h"
#include "tools/sim/Artifacts.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;
namespace sw = device::switchhost;
namespace settings = device::settings;

struct StateCase {
    const char* name;
    std::optional<Settings> file;
    sw::SwitchState state;
};

const StateCase kStates[] = {
    {"NoFile", std::nullopt, sw::SwitchState::off},
    {"EnableAbsent", Settings{{"AutoHide", true}}, sw::SwitchState::off},
    {"EnableFalse", Settings{{"enable", false}}, sw::SwitchState::off},
    {"EnableTrue", Settings{{"enable", true}}, sw::SwitchState::on},
    {"EnableTwo", Settings{{"enable", 2LL}}, sw::SwitchState::on},
};

class SwitchStateTest : public SwitcherTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(SwitchStateTest, ShowsTheFilesEnableAndAnOffRequestNeverChangesIt) {
    if (GetParam().file) writeSettings(*GetParam().file);
    start(Gen::switcher, {}, {"com.a"});
    EXPECT_EQ(sw::switchState(), GetParam().state);
    sw::switchApply(0);
    EXPECT_EQ(sw::switchState(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitchStateTest, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

class SwitchOnTest : public SwitcherTest, public ::testing::WithParamInterface<Gen> {};

TEST_P(SwitchOnTest, OnWritesEnableKeepsTheRestAndPostsBothNotifications) {
    writeSettings({{"com.a", true}, {"btnWidth", 4.5}, {"enable", false}}, FileForm::binary);
    start(GetParam(), {}, {"com.a"});
    sw::switchApply(1);
    EXPECT_EQ(settings::settingValue("enable"), settings::SettingValue(true));
    EXPECT_EQ(settings::settingValue("com.a"), settings::SettingValue(true));
    EXPECT_EQ(settings::settingValue("btnWidth"), settings::SettingValue(4.5));
    ASSERT_EQ(events("settings-written").size(), 1u);
    EXPECT_EQ(events("settings-written")[0].fields["by"], "switch");
    std::vector<std::string> posted;
    for (const auto& e : events("notification")) posted.push_back(e.fields["name"]);
    EXPECT_EQ(posted, (std::vector<std::string>{"com.quorvale.ferrowick.prefs",
                                                "com.quorvale.vantrel-on"}));
    EXPECT_EQ(sw::switchState(), sw::SwitchState::on);
}

TEST_P(SwitchOnTest, OnWithNoFileWritesAFileHoldingOnlyEnable) {
    start(GetParam(), {}, {});
    sw::switchApply(1);
    std::string bytes = device::settings::peekDeviceFile(kSettingsDevicePath).value_or("");
    EXPECT_NE(bytes.find("enable"), std::string::npos);
    EXPECT_EQ(settings::settingValue("enable"), settings::SettingValue(true));
    EXPECT_EQ(settings::settingValue("AutoHide"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Generations, SwitchOnTest, ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

struct KillCase {
    Gen gen;
    bool autoHide;
    bool alreadyShowing;
    bool showingAfter;
};

class SwitchKillTest : public SwitcherTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(SwitchKillTest, UnlockedOffRequestShowsKillsAndHidesAsAutoHideSays) {
    const KillCase& c = GetParam();
    start(c.gen, {{"enable", true}, {"AutoHide", c.autoHide}}, {"com.a", "com.b"});
    if (c.alreadyShowing) sb::showSwitcher();
    sw::switchApply(0);
    EXPECT_FALSE(quitSinceLastLook().empty());
    EXPECT_EQ(sb::switcherShowing(), c.showingAfter);
}

// killApps's own AutoHide closes a switcher that already showed; the switch's step then finds
// nothing to hide.
INSTANTIATE_TEST_SUITE_P(Cases, SwitchKillTest,
                         ::testing::Values(KillCase{Gen::switcher, false, false, true},
                                           KillCase{Gen::switcher, true, false, false},
                                           KillCase{Gen::switcher, true, true, false},
                                           KillCase{Gen::slider, false, true, true},
                                           KillCase{Gen::slider, true, false, false}),
                         [](const auto& info) {
                             const KillCase& c = info.param;
                             return std::string(name(c.gen)) + (c.autoHide ? "_AutoHide" : "") +
                                    (c.alreadyShowing ? "_FromTheSwitcher" : "_FromOutside");
                         });

// The second attempt comes exactly 1.35 s after a locked off request: one nanosecond before it
// nothing has happened, at it the kill (unlocked meanwhile) or the alert (still locked).
class SecondAttemptTest : public SwitcherTest,
                          public ::testing::WithParamInterface<std::tuple<Gen, bool>> {};

TEST_P(SecondAttemptTest, ComesExactlyAfterTheDelay) {
    const auto& [gen, unlocked] = GetParam();
    start(gen, {{"enable", true}}, {"com.a", "com.b"});
    sb::lock();
    sb::showControlCenter();
    sw::switchApply(0);
    // The switch's own request to close Control Center, apart from SpringBoard's closing it
    // as the switcher opens.
    auto dismissedOnRequest = [this] {
        std::vector<device::TraceEvent> found;
        for (const device::TraceEvent& event : events("control-center-dismissed"))
            if (event.fields.value("by", "") == "request") found.push_back(event);
        return found;
    };
    EXPECT_TRUE(quitSinceLastLook().empty());
    if (unlocked) {
        sb::unlock();  // the "prefs:" asked for while locked opens now
        EXPECT_EQ(urlsOpened(), std::vector<std::string>{"prefs:"});
    }
    wait(1.349999999_s);
    EXPECT_TRUE(quitSinceLastLook().empty());
    EXPECT_TRUE(events("alert-shown").empty());
    EXPECT_TRUE(dismissedOnRequest().empty());
    wait(1e-9_s);
    if (unlocked) {
        std::vector<std::string> quit = quitSinceLastLook();
        EXPECT_NE(std::find(quit.begin(), quit.end(), "com.a"), quit.end());
        ASSERT_FALSE(events("app-quit").empty());
        EXPECT_EQ(events("app-quit").front().time, 1.35_s);
        EXPECT_TRUE(events("alert-shown").empty());
        return;
    }
    EXPECT_TRUE(quitSinceLastLook().empty());
    ASSERT_EQ(dismissedOnRequest().size(), 1u);
    ASSERT_EQ(events("alert-shown").size(), 1u);
    EXPECT_EQ(events("alert-shown")[0].time, 1.35_s);
    const device::Fields alert = events("alert-shown")[0].fields;
    EXPECT_EQ(alert["title"], "Device locked!");
    EXPECT_EQ(alert["message"], "Please unlock device.");
    EXPECT_EQ(alert["buttons"], nlohmann::ordered_json::array({"OK"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondAttemptTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_Unlocked" : "_StillLocked");
                         });

TEST_F(SwitcherTest, SliderSecondAttemptHidesThreeTenthsOfASecondAfterTheKill) {
    start(Gen::slider, {{"enable", true}, {"AutoHide", true}}, {"com.a", "com.b"});
    sb::lock();
    sw::switchApply(0);
    sb::unlock();
    wait(1.35_s);
    EXPECT_FALSE(quitSinceLastLook().empty());
    const std::size_t forced = events("force-dismiss").size();
    EXPECT_EQ(forced, 1u);  // killApps's own AutoHide
    wait(0.3_s);
    EXPECT_EQ(events("force-dismiss").size(), 2u);  // its late dismissal
    EXPECT_FALSE(sb::switcherShowing());
}

// The switch's own late hide, 0.3 s after the second attempt. The extension's snapshot has
// AutoHide off (the file changed without a notification), so only the switch hides the switcher.
TEST_F(SwitcherTest, SliderLateHideComesExactlyThreeTenthsOfASecondAfterTheSecondAttempt) {
    start(Gen::slider, {{"enable", true}}, {"com.a", "com.b"});
    writeSettings({{"enable", true}, {"AutoHide", true}});
    sb::lock();
    sw::switchApply(0);
    sb::unlock();
    wait(1.35_s);
    EXPECT_FALSE(quitSinceLastLook().empty());
    EXPECT_TRUE(sb::switcherShowing());
    wait(0.299999999_s);
    EXPECT_TRUE(sb::switcherShowing());
    EXPECT_TRUE(events("alert-dismissed").empty());
    wait(1e-9_s);
    EXPECT_FALSE(sb::switcherShowing());
    ASSERT_EQ(events("alert-dismissed").size(), 1u);  // the placeholder, dismissed first
    EXPECT_EQ(events("alert-dismissed")[0].time, 1.65_s);
    EXPECT_EQ(events("switcher-hidden").back().time, 1.65_s);
}

TEST_F(SwitcherTest, AnyOtherStateChangesNothing) {
    start(Gen::switcher, {{"enable", true}}, {"com.a"});
    sw::switchApply(7);
    EXPECT_TRUE(quitSinceLastLook().empty());
    EXPECT_TRUE(events("settings-written").empty());
    EXPECT_FALSE(sb::switcherShowing());
}

TEST_F(SwitcherTest, WithoutTheExtensionAnOffRequestKillsNothingAndSpringBoardRuns) {
    profile.withExtension = false;
    start(Gen::switcher, {{"enable", true}}, {"com.a"});
    sw::switchApply(0);
    EXPECT_TRUE(quitSinceLastLook().empty());
    EXPECT_TRUE(events("springboard-crashed").empty());
    EXPECT_FALSE(device::runLoop().stopped());
}

// A second copy of the bundle under another identifier is opened, defines nothing and is
// skipped; SpringBoard runs on and the first copy's switch still kills.
TEST_F(SwitcherTest, ASecondCopyOfTheBundleIsSkippedAndTheFirstStillKills) {
    const std::string copy = std::string(sw::kSwitchesFolder) + "/FerrowickCopy.bundle";
    std::filesystem::create_directories(hostPath(copy));
    std::filesystem::copy_file(sim::builtArtifacts().switchExecutable,
                               hostPath(copy + "/Ferrowick"));
    writeDeviceFile(copy + "/Info.plist", plistBytes({{"CFBundleIdentifier", "com.example.copy"},
                                                      {"NSPrincipalClass", "FerrowickSwitch"},
                                                      {"CFBundleExecutable", "Ferrowick"}},
                                                     FileForm::xml));
    start(Gen::switcher, {{"enable", true}}, {"com.a", "com.b"});
    EXPECT_EQ(sw::loadedSwitches(), (std::vector<std::string>{"com.quorvale.ferrowick.switch"}));
    ASSERT_EQ(events("switch-skipped").size(), 1u);
    EXPECT_EQ(events("switch-skipped")[0].fields["path"], copy);
    EXPECT_EQ(events("switch-skipped")[0].fields["reason"],
              "principal class FerrowickSwitch is the class of switch "
              "com.quorvale.ferrowick.switch");
    EXPECT_FALSE(device::runLoop().stopped());
    sw::switchApply(0);
    EXPECT_FALSE(quitSinceLastLook().empty());
}

// Control Center shows the switch with its bundle's title and the glyph for the screen's scale:
// the model's, or for a screen set apart from the model (width 0: the model's own) the scale the
// phones draw it at, 3x for the 6 Plus screen and 2x for every other. A 1x screen finds no
// glyph@1x.png and takes the plain glyph.png.
struct AppearanceCase {
    const char* name;
    const char* model;
    double width, height;
    const char* glyph;
};

const AppearanceCase kAppearances[] = {
    {"IPhone5s", "iphone5s", 320, 568, "glyph@2x.png"},
    {"IPhone6", "iphone5s", 375, 667, "glyph@2x.png"},
    {"IPhone6Plus", "iphone5s", 414, 736, "glyph@3x.png"},
    {"IPhone6PlusModel", "iphone6plus", 0, 0, "glyph@3x.png"},
    {"IPhone6PlusOnTheIPhone6Screen", "iphone6plus", 375, 667, "glyph@2x.png"},
    {"IPadAirModel", "ipadair", 0, 0, "glyph@2x.png"},
    {"IPad2Model", "ipad2", 0, 0, "glyph.png"},
    {"IPad2OnTheIPhone6Screen", "ipad2", 375, 667, "glyph@2x.png"},
};

class SwitchAppearanceTest : public SwitcherTest,
                             public ::testing::WithParamInterface<AppearanceCase> {};

TEST_P(SwitchAppearanceTest, ShowsTheBundlesTitleAndTheGlyphOfTheScreensScale) {
    device::applyModel(profile, GetParam().model);
    if (GetParam().width != 0) {
        profile.screenWidth = GetParam().width;
        profile.screenHeight = GetParam().height;
    }
    start(Gen::switcher, {}, {});
    ASSERT_EQ(events("switch-loaded").size(), 1u);
    const device::TraceEvent loaded = events("switch-loaded")[0];
    EXPECT_EQ(loaded.fields["title"], "Ferrowick");
    EXPECT_EQ(loaded.fields["glyph"],
              std::string("/Library/Switches/Ferrowick.bundle/") + GetParam().glyph);
}

INSTANTIATE_TEST_SUITE_P(Screens, SwitchAppearanceTest, ::testing::ValuesIn(kAppearances),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShortcutCase {
    const char* name;
    bool library;
    settings::OrganiserPreferences preferences;
    const char* pane;
};

const ShortcutCase kShortcuts[] = {
    {"NoLibrary", false, settings::OrganiserPreferences::showTweaksTrue, "root=Ferrowick"},
    {"ShowTweaksTrue", true, settings::OrganiserPreferences::showTweaksTrue,
     "root=Tweaks&path=Ferrowick"},
    {"NoPreferences", true, settings::OrganiserPreferences::absent, "root=Tweaks&path=Ferrowick"},
    {"KeyMissing", true, settings::OrganiserPreferences::missingKey, "root=Tweaks&path=Ferrowick"},
    {"ShowTweaksFalse", true, settings::OrganiserPreferences::showTweaksFalse, "root=Ferrowick"},
    {"Unreadable", true, settings::OrganiserPreferences::garbage, "root=Tweaks&path=Ferrowick"},
};

class ShortcutTest : public SwitcherTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutTest, OpensThePaneWhereTheOrganiserPutsIt) {
    start(Gen::switcher, {}, {});
    settings::setOrganiserLibrary(GetParam().library);
    settings::setOrganiserPreferences(GetParam().preferences);
    sw::switchHold();
    EXPECT_EQ(sb::lastSettingsPane(), GetParam().pane);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortcutTest, ::testing::ValuesIn(kShortcuts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
