// The kill pass in both generations: the keep rules (an empty identifier is never quit), the
// slider's walk by position, how often it reads the settings file, and when a changed setting
// takes effect.
#include <algorithm>
#include <set>

#include "device/corefoundation/DarwinNotifyCenter.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;

const std::vector<std::string> kApps = {"com.a", "com.b", "com.c"};  // c ends in front

struct KeepCase {
    const char* name;
    Settings settings;
    const char* playing;  // application playing media, or nullptr
    std::set<std::string> quitInSwitcher;
};

const KeepCase kKeepCases[] = {
    {"NoRule", {}, nullptr, {"com.a", "com.b", "com.c"}},
    {"KeepEntryTrue", {{"com.b", true}}, nullptr, {"com.a", "com.c"}},
    {"KeepEntryFalse", {{"com.b", false}}, nullptr, {"com.a", "com.b", "com.c"}},
    {"CurrentApp", {{"currentApp", true}}, nullptr, {"com.a", "com.b"}},
    {"PlayingKillMusicOff", {}, "com.b", {"com.a", "com.c"}},
    {"PlayingKillMusicOn", {{"KillMusic", true}}, "com.b", {"com.a", "com.b", "com.c"}},
    {"PlayingKeptKillMusicOn", {{"KillMusic", true}, {"com.b", true}}, "com.b", {"com.a", "com.c"}},
};

class KeepRuleTest : public SwitcherTest,
                     public ::testing::WithParamInterface<std::tuple<Gen, KeepCase>> {};

TEST_P(KeepRuleTest, QuitsExactlyTheUnprotected) {
    const auto& [gen, keepCase] = GetParam();
    Settings settings = keepCase.settings;
    settings.emplace_back("enable", true);
    start(gen, settings, kApps);
    if (keepCase.playing) sb::playMedia(keepCase.playing);
    sb::showSwitcher();
    killFromOutside();
    std::vector<std::string> quit = quitSinceLastLook();
    std::set<std::string> expected = keepCase.quitInSwitcher;
    if (gen == Gen::slider) expected.erase("com.c");  // the slider's first entry is never quit
    EXPECT_EQ(std::set<std::string>(quit.begin(), quit.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepRuleTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::ValuesIn(kKeepCases)),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

// An entry whose identifier is empty names no application, and the pass never quits it; the
// others go as they would without it.
class EmptyIdentifierTest : public SwitcherTest, public ::testing::WithParamInterface<Gen> {};

TEST_P(EmptyIdentifierTest, AnEntryWithAnEmptyIdentifierIsNeverQuit) {
    start(GetParam(), {{"enable", true}}, kApps);
    sb::setRunningApps({"com.c", "", "com.b", "com.a"});
    sb::showSwitcher();
    killFromOutside();
    const std::vector<std::string> quit = quitSinceLastLook();
    std::set<std::string> expected = {"com.a", "com.b", "com.c"};
    if (GetParam() == Gen::slider) expected.erase("com.c");  // the slider's first entry stays
    EXPECT_EQ(std::set<std::string>(quit.begin(), quit.end()), expected);
    const std::vector<std::string> running = sb::runningApps();
    EXPECT_NE(std::find(running.begin(), running.end(), ""), running.end());
}

INSTANTIATE_TEST_SUITE_P(Generations, EmptyIdentifierTest,
                         ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

TEST_F(SwitcherTest, SliderWalkQuitsByLivePosition) {
    start(Gen::slider, {{"enable", true}, {"com.c", true}}, {"com.d", "com.c", "com.b", "com.a"});
    // The slider lists a, b, c, d: a is first, c is kept.
    sb::showSwitcher();
    killFromOutside();
    std::vector<std::pair<std::string, long>> quit;
    for (const auto& event : events("app-quit"))
        quit.emplace_back(event.fields["app"], event.fields["index"]);
    const std::vector<std::pair<std::string, long>> expected = {{"com.b", 1}, {"com.d", 2}};
    EXPECT_EQ(quit, expected);
    EXPECT_EQ(sb::runningApps(), (std::vector<std::string>{"com.a", "com.c"}));
}

TEST_F(SwitcherTest, SliderWithEnableOffDoesNothingAtAll) {
    start(Gen::slider, {{"AutoHide", true}}, kApps);
    sb::showSwitcher();
    killFromOutside();
    EXPECT_TRUE(quitSinceLastLook().empty());
    EXPECT_TRUE(sb::switcherShowing());
}

TEST_F(SwitcherTest, SwitcherPassIgnoresEnableAndKillsBeforeAnyFlattening) {
    start(Gen::switcher, {{"AutoHide", true}}, kApps);
    killFromOutside();  // nothing captured yet: nothing to walk, AutoHide still runs
    EXPECT_TRUE(quitSinceLastLook().empty());
    EXPECT_EQ(events("force-dismiss").size(), 1u);
    sb::showSwitcher();
    killFromOutside();
    EXPECT_EQ(quitSinceLastLook().size(), 3u);
    EXPECT_FALSE(sb::switcherShowing());
}

TEST_F(SwitcherTest, SliderAutoHideDismissesAtOnceAndAgainLater) {
    start(Gen::slider, {{"enable", true}, {"AutoHide", true}}, kApps);
    sb::showSwitcher();
    killFromOutside();
    ASSERT_EQ(events("force-dismiss").size(), 1u);
    wait(0.299999999_s);
    EXPECT_EQ(events("force-dismiss").size(), 1u);
    wait(1e-9_s);
    ASSERT_EQ(events("force-dismiss").size(), 2u);
    EXPECT_EQ(events("force-dismiss")[1].time, 0.3_s);
    EXPECT_EQ(events("alert-shown").size(), 0u);
}

class ReadCountTest : public SwitcherTest, public ::testing::WithParamInterface<Gen> {};

TEST_P(ReadCountTest, OnePassReadsTheFileOnceWhateverTheApplications) {
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back("com.app" + std::to_string(i));
    start(GetParam(), {{"enable", true}}, many);
    sb::showSwitcher();
    const long before = settingsReads();
    killFromOutside();
    EXPECT_EQ(settingsReads() - before, 1);
}

INSTANTIATE_TEST_SUITE_P(Generations, ReadCountTest, ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

struct PresentationReads {
    Gen gen;
    bool bigButtons;
    long reads;
};

class PresentationReadTest : public SwitcherTest,
                             public ::testing::WithParamInterface<PresentationReads> {};

TEST_P(PresentationReadTest, APresentationReadsTheFileAsOftenAsItsSourcesSay) {
    start(GetParam().gen, {{"enable", true}, {"BigButtons", GetParam().bigButtons}}, kApps);
    const long before = settingsReads();
    sb::showSwitcher();
    EXPECT_EQ(settingsReads() - before, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Cases, PresentationReadTest,
                         ::testing::Values(PresentationReads{Gen::switcher, false, 3},
                                           PresentationReads{Gen::switcher, true, 3},
                                           PresentationReads{Gen::slider, false, 1},
                                           PresentationReads{Gen::slider, true, 0}),
                         [](const auto& info) {
                             return std::string(name(info.param.gen)) +
                                    (info.param.bigButtons ? "_BigButtons" : "_KillButton");
                         });

TEST_F(SwitcherTest, KeepEntriesTakeEffectAtOnceKillMusicOnlyAfterTheNotification) {
    start(Gen::switcher, {{"enable", true}}, kApps);
    sb::playMedia("com.b");
    writeSettings({{"enable", true}, {"com.a", true}, {"KillMusic", true}});  // no notification
    sb::showSwitcher();
    killFromOutside();
    EXPECT_EQ(quitSinceLastLook(),
              std::vector<std::string>{"com.c"});  // a kept at once, b still spared
    sb::launchApp("com.c");
    device::postDarwinNotification("com.quorvale.ferrowick.prefs");
    sb::showSwitcher();
    killFromOutside();
    std::vector<std::string> quit = quitSinceLastLook();
    EXPECT_EQ(std::set<std::string>(quit.begin(), quit.end()),
              (std::set<std::string>{"com.b", "com.c"}));
}

}  // namespace
