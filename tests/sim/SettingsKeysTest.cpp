// The settings keys as a user meets them: the documented table is the code's table, `prefs set`
// refuses a name that is no key, `show settings` lists every key, and a missing button says why.
#include <gtest/gtest.h>

#include "device/settings/SettingsKeys.h"
#include "tests/support/DocumentSections.h"
#include "tests/support/SimProcess.h"
#include "tools/sim/Runner.h"

namespace sim {
namespace {

// Each scenario on a device of its own: the simulator reads it from its standard input.
struct Outcome {
    int code;
    std::string report, errors;
};

Outcome run(const std::string& text) {
    testing_support::SimResult result = testing_support::runSim({"run", "-"}, text);
    return {result.code, result.out, result.err};
}

TEST(SettingsKeysTest, TheDocumentListsExactlyTheKeysOfTheTable) {
    EXPECT_EQ(testing_support::documentSection("docs/scenarios.md", "settings keys"),
              device::settings::settingsKeysMarkdown())
        << "put this between the settings-keys markers of docs/scenarios.md:\n"
        << device::settings::settingsKeysMarkdown();
}

// A scenario that cannot run, and a text its refusal must contain.
struct Refused {
    const char* lines;
    const char* says;
};

// Each scenario must stop at a line that cannot run, with a message that contains `says`.
void expectRefusals(std::initializer_list<Refused> cases) {
    for (const Refused& c : cases) {
        Outcome outcome = run(c.lines);
        EXPECT_EQ(outcome.code, kLineError) << c.lines;
        EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << c.lines << outcome.errors;
    }
}

TEST(SettingsKeysTest, PrefsSetRefusesANameThatIsNoKeyWithTheClosestOne) {
    expectRefusals({
        {"prefs set Enabled true",
         "stdin:1: \"Enabled\" is no settings key (did you mean enable? help prefs"},
        {"prefs set hidebuton true", "did you mean Hidebutton?"},
        {"prefs set url \"https://example.org\"",
         "\"url\" is no settings key (help prefs lists every key; prefs keep ID keeps an "
         "application)"},
        {"prefs set com.example.mail true", "prefs keep ID keeps an application"},
    });
    Outcome raw = run("file set Enabled true\nexpect setting Enabled true\n");
    EXPECT_EQ(raw.code, kAllHeld) << "another program may write any key: " << raw.errors;
}

// The settings pane stores a value of the key's type; a text that is none is refused, naming the
// key, its type and what it takes. `file set` stores the line's value as it reads.
TEST(SettingsKeysTest, PrefsSetStoresTheTypeOfTheKeyAndRefusesOtherValues) {
    Outcome typed =
        run("prefs set enable on\nprefs set AutoHide NO\nprefs set btnHeight 12.5\n"
            "prefs set btnWidth -3\nprefs set urlScheme 12\nfile set legacy on\n"
            "expect setting enable true\nexpect setting AutoHide false\n"
            "expect setting btnHeight 12.5\nexpect setting btnWidth -3\n"
            "expect setting urlScheme \"12\"\nexpect setting legacy \"on\"\n"
            "app launch com.a\nswitcher show\ntap kill\nexpect quit com.a\n");
    EXPECT_EQ(typed.code, kAllHeld) << typed.errors;
    expectRefusals({
        {"prefs set enable maybe",
         "stdin:1: enable is a boolean, and \"maybe\" is none (it takes true or false, yes or "
         "no, on or off, 1 or 0)"},
        {"prefs set enable 2", "enable is a boolean"},
        {"prefs set btnHeight abc",
         "btnHeight is a number, and \"abc\" is none (it takes a decimal number"},
        {"prefs set btnHeight 1e3", "btnHeight is a number"},
        {"prefs set btnWidth nan", "btnWidth is a number"},
        {"prefs set btnWidth 1.2.3", "btnWidth is a number"},
    });
}

TEST(SettingsKeysTest, ShowSettingsListsEveryKeyWithItsValueOrHowItReadsMissing) {
    Outcome outcome = run("prefs set btnHeight 12\nprefs keep com.example.notes\nshow settings\n");
    ASSERT_EQ(outcome.code, kAllHeld) << outcome.errors;
    for (const auto& key : device::settings::settingsKeys())
        EXPECT_NE(outcome.report.find("  " + std::string(key.key) + " ("), std::string::npos)
            << key.key;
    EXPECT_NE(outcome.report.find("btnHeight (number) = 12\n"), std::string::npos)
        << outcome.report;
    EXPECT_NE(outcome.report.find("Left (boolean) missing: reads as off\n"), std::string::npos);
    EXPECT_NE(outcome.report.find("com.example.notes = true  (an application kept"),
              std::string::npos);
    Outcome help = run("help prefs\n");
    EXPECT_NE(help.report.find("Hidebutton (boolean, missing reads as off)\n      builds the "
                               "buttons but places none in the switcher; a change counts on iOS 8 "
                               "at the next use, on iOS 7 after the notification"),
              std::string::npos)
        << help.report;
}

TEST(SettingsKeysTest, ATapOnAMissingButtonSaysWhyItIsMissing) {
    expectRefusals({
        {"app launch com.a\nswitcher show\ntap kill\n",
         "stdin:3: the switcher holds no kill button: the extension is off (\"enable\" is off; "
         "prefs set enable true turns it on)"},
        {"prefs set enable 1\nprefs set Hidebutton true\napp launch com.a\nswitcher show\nhold "
         "kill\n",
         "\"Hidebutton\" is on"},
        {"prefs set enable true\nprefs set BigButtons true\napp launch com.a\nswitcher show\ntap "
         "kill\n",
         "the big buttons stand in its place (\"BigButtons\" is on: tap left or right)"},
        {"prefs set enable true\napp launch com.a\nswitcher show\ntap left\n",
         "the switcher holds no big-left button: the kill button stands alone"},
        {"app launch com.a\nswitcher show\nprefs set enable true\ntap kill\n",
         "the buttons are placed as the switcher opens (switcher hide, then switcher show"},
        {"device ios 8.4 without extension\nprefs set enable true\napp launch com.a\nswitcher "
         "show\ntap kill\n",
         "the extension is not installed"},
        {"prefs set enable true\ntap kill\n", "the switcher is hidden: no button can be touched"},
    });
}

}  // namespace
}  // namespace sim
