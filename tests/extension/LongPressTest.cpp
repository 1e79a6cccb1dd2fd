// The long press: the kill at the press, the URL a second later, and every way it opens nothing.
#include "device/corefoundation/DarwinNotifyCenter.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;

struct UrlCase {
    const char* name;
    std::optional<std::string> url;  // nullopt: no "urlScheme" key
    bool opens;
};

const UrlCase kUrls[] = {
    {"Valid", "http://example.com/", true},
    {"Missing", std::nullopt, false},
    {"Empty", "", false},
    {"Malformed", "http://exa mple.com", false},
    {"Unhandled", "nosuchscheme://x", false},
};

class LongPressUrlTest : public SwitcherTest,
                         public ::testing::WithParamInterface<std::tuple<Gen, UrlCase>> {};

TEST_P(LongPressUrlTest, KillsAtThePressAndOpensOnlyAHandledUrlOneSecondLater) {
    const auto& [gen, urlCase] = GetParam();
    Settings settings = {{"enable", true}, {"isAction", true}};
    if (urlCase.url) settings.emplace_back("urlScheme", *urlCase.url);
    start(gen, settings, {"com.a", "com.b"});
    sb::showSwitcher();
    hold("kill");
    EXPECT_FALSE(quitSinceLastLook().empty());
    wait(0.999999999_s);
    EXPECT_TRUE(urlsOpened().empty());
    wait(1e-9_s);
    if (urlCase.opens) {
        ASSERT_EQ(urlsOpened(), std::vector<std::string>{*urlCase.url});
        EXPECT_EQ(events("url-opened")[0].time, 1_s);
    } else {
        EXPECT_TRUE(urlsOpened().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LongPressUrlTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::ValuesIn(kUrls)),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST_F(SwitcherTest, TwoPressesWithinASecondOpenTwice) {
    start(Gen::switcher,
          {{"enable", true}, {"isAction", true}, {"urlScheme", "prefs:root=General"}}, {"com.a"});
    sb::showSwitcher();
    hold("kill");
    wait(0.5_s);
    hold("kill");
    wait(2_s);
    EXPECT_EQ(urlsOpened().size(), 2u);
}

TEST_F(SwitcherTest, ActionOffAPressDoesNothingNotEvenTheKill) {
    start(Gen::switcher, {{"enable", true}, {"urlScheme", "http://example.com/"}}, {"com.a"});
    sb::showSwitcher();
    EXPECT_FALSE(buttons().at(0).longPress);
    EXPECT_TRUE(quitSinceLastLook().empty());
}

TEST_F(SwitcherTest, SliderOpensTheUrlTheSnapshotHoldsWhenTheDelayedStepRuns) {
    start(Gen::slider,
          {{"enable", true}, {"isAction", true}, {"urlScheme", "http://first.example/"}},
          {"com.a"});
    sb::showSwitcher();
    hold("kill");
    writeSettings({{"enable", true}, {"isAction", true}, {"urlScheme", "http://second.example/"}});
    device::postDarwinNotification("com.quorvale.ferrowick.prefs");
    wait(1_s);
    EXPECT_EQ(urlsOpened(), std::vector<std::string>{"http://second.example/"});
}

}  // namespace
