// The settings file as the extension reads it: both forms, bad files, and reloads.
#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/runtime/RootObject.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;

struct BadFile {
    const char* name;
    std::string bytes;
};

const BadFile kBadFiles[] = {
    {"NotAPlist", "this is no property list"},
    {"TruncatedBinary",
     plistBytes({{"enable", true}, {"AutoHide", true}}, FileForm::binary).substr(0, 20)},
    {"RootArray", "<plist><array><true/></array></plist>"},
    {"Empty", ""},
};

class BadFileTest : public SwitcherTest,
                    public ::testing::WithParamInterface<std::tuple<Gen, BadFile>> {};

TEST_P(BadFileTest, ReadsAsNoSettingsAndSpringBoardKeepsRunning) {
    const auto& [gen, bad] = GetParam();
    writeDeviceFile(kSettingsDevicePath, bad.bytes);
    start(gen, {}, {"com.a"});
    sb::showSwitcher();
    device::postDarwinNotification("com.quorvale.ferrowick.prefs");
    killFromOutside();
    EXPECT_TRUE(buttons().empty());  // enable reads off
    EXPECT_FALSE(device::runLoop().stopped()) << device::runLoop().crashReport();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFileTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::ValuesIn(kBadFiles)),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

class FormTest : public SwitcherTest,
                 public ::testing::WithParamInterface<std::tuple<Gen, FileForm>> {};

TEST_P(FormTest, XmlAndBinaryFilesReadAlike) {
    const auto& [gen, form] = GetParam();
    writeSettings({{"enable", true}, {"BigButtons", true}}, form);
    start(gen, {}, {"com.a"});
    sb::showSwitcher();
    EXPECT_EQ(buttons().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::Values(FileForm::xml, FileForm::binary)),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) == FileForm::xml ? "_xml" : "_binary");
                         });

class ReloadTest : public SwitcherTest, public ::testing::WithParamInterface<Gen> {};

TEST_P(ReloadTest, EveryReloadReleasesThePreviousSnapshot) {
    start(GetParam(),
          {{"enable", true}, {"KillMusic", true}, {"urlScheme", "http://example.com/"}});
    device::postDarwinNotification("com.quorvale.ferrowick.prefs");
    const auto before = device::liveObjectCounts();
    for (int i = 0; i < 200; ++i) device::postDarwinNotification("com.quorvale.ferrowick.prefs");
    EXPECT_EQ(device::liveObjectCounts(), before);
}

TEST_P(ReloadTest, SnapshotSettingsChangeOnlyAfterTheNotification) {
    start(GetParam(), {{"enable", true}}, {"com.a"});
    writeSettings({{"enable", true}, {"BigButtons", true}});
    sb::showSwitcher();
    EXPECT_EQ(buttons().size(), 1u);
    sb::hideSwitcher();
    device::postDarwinNotification("com.quorvale.ferrowick.prefs");
    sb::showSwitcher();
    EXPECT_EQ(buttons().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Generations, ReloadTest, ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

TEST_F(SwitcherTest, SwitcherGenerationReadsEnableAndHidebuttonFromTheFileAtEachPresentation) {
    start(Gen::switcher, {{"enable", true}}, {"com.a"});
    writeSettings({{"enable", true}, {"Hidebutton", true}});
    sb::showSwitcher();
    EXPECT_TRUE(buttons().empty());
}

}  // namespace
