// Hostile settings files: every property-list type in every key, odd keys, a file at the size
// cap (deep nesting and the other bombs: tests/reliability/PlistBombTest.cpp). Each value reads
// as a boolean, number or string would, or as missing; nothing crashes.
#include "device/foundation/PlistTree.h"
#include "device/settings/DeviceFiles.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;
namespace sw = device::switchhost;

std::string plistXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}

std::string entry(const std::string& key, const std::string& valueXml) {
    return "<key>" + key + "</key>" + valueXml;
}

struct HostileValue {
    const char* name;
    const char* xml;
    bool readsTrue;  // as a boolean: on, or missing (off)
};

const HostileValue kValues[] = {
    {"Array", "<array><true/></array>", false},
    {"Dictionary", "<dict><key>enable</key><true/></dict>", false},
    {"Date", "<date>2014-09-17T12:00:00Z</date>", false},
    {"Data", "<data>AQID</data>", false},
    {"HugeInteger", "<integer>9223372036854775807</integer>", true},
    {"NegativeInteger", "<integer>-5</integer>", true},
    {"Zero", "<integer>0</integer>", false},
    {"NaN", "<real>nan</real>", true},
    {"Infinity", "<real>inf</real>", true},
    {"NegativeInfinity", "<real>-inf</real>", true},
    {"StringYes", "<string>YES</string>", true},
    {"StringNo", "<string>NO</string>", false},
    {"StringZero", "<string>0</string>", false},
    {"StringNumberLike", "<string>12.5abc</string>", true},
    {"EmptyString", "<string></string>", false},
};

// Every key the system reads, except Hidebutton (which would hide what the test looks at).
const char* const kKeys[] = {"enable",    "AutoHide",   "Left",      "BigButtons",
                             "KillMusic", "currentApp", "btnHeight", "btnWidth",
                             "legacy",    "isAction",   "urlScheme", "com.a"};

class HostileValueTest : public SwitcherTest,
                         public ::testing::WithParamInterface<std::tuple<Gen, HostileValue>> {};

TEST_P(HostileValueTest, EveryKeyReadsAsItsKindOrAsMissing) {
    const auto& [gen, value] = GetParam();
    std::string body;
    for (const char* key : kKeys) body += entry(key, value.xml);
    writeDeviceFile(kSettingsDevicePath, plistXml(body));
    start(gen, {}, {"com.a", "com.b"});
    EXPECT_EQ(sw::switchState(), value.readsTrue ? sw::SwitchState::on : sw::SwitchState::off);
    sb::showSwitcher();
    EXPECT_EQ(buttons().empty(), !value.readsTrue);
    if (value.readsTrue) hold(buttons().front().kind);
    killFromOutside();
    std::vector<std::string> quit = quitSinceLastLook();
    if (gen == Gen::slider && !value.readsTrue) {
        EXPECT_TRUE(quit.empty());  // the slider's pass does nothing with enable off
    } else {
        const bool keptA = std::find(quit.begin(), quit.end(), "com.a") == quit.end();
        EXPECT_EQ(keptA, value.readsTrue);
    }
    sw::switchApply(1);
    wait(2_s);
    EXPECT_FALSE(device::runLoop().stopped()) << device::runLoop().crashReport();
}

INSTANTIATE_TEST_SUITE_P(Values, HostileValueTest,
                         ::testing::Combine(::testing::Values(Gen::switcher, Gen::slider),
                                            ::testing::ValuesIn(kValues)),
                         [](const auto& info) {
                             return std::string(name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST_F(SwitcherTest, OddKeysAndNonAsciiIdentifiersAreOrdinaryKeepEntries) {
    const std::string app = "com.例え.アプリ";
    writeDeviceFile(kSettingsDevicePath,
                    plistXml(entry("enable", "<true/>") + entry("", "<true/>") +
                             entry(std::string(5000, 'k'), "<true/>") + entry(app, "<true/>")));
    start(Gen::switcher, {}, {app, "com.b"});
    sb::showSwitcher();
    killFromOutside();
    EXPECT_EQ(quitSinceLastLook(), std::vector<std::string>{"com.b"});
}

// The size cap, on both sides: a file of 4 MiB reads; one byte more reads as no file, and the
// enable controller's start-up write leaves it as it is.
class FileSizeTest : public SwitcherTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FileSizeTest, AFileReadsUpToTheCapAndNoFurther) {
    const std::size_t size = GetParam();
    const std::string frame = plistXml(entry("enable", "<true/>") + entry("com.a", "<true/>") +
                                       entry("blob", "<string></string>"));
    const std::size_t blobAt = frame.find("</string>");
    const std::string file =
        frame.substr(0, blobAt) + std::string(size - frame.size(), 'x') + frame.substr(blobAt);
    writeDeviceFile(kSettingsDevicePath, file);
    start(Gen::switcher, {}, {"com.a", "com.b"});
    sb::showSwitcher();
    killFromOutside();
    const bool reads = size <= device::kMaxPlistFileBytes;
    EXPECT_EQ(quitSinceLastLook().size(), reads ? 1u : 2u);
    if (!reads) {
        EXPECT_EQ(device::settings::peekDeviceFile(kSettingsDevicePath), file);
    }
}

// A binary file within the cap whose XML form would exceed it: the on action writes it in the
// binary form, so that the device still reads it.
TEST_F(SwitcherTest, ARewriteThatXmlWouldMakeTooLargeStaysReadable) {
    Settings settings = {{"enable", false}, {"com.a", true}};
    for (int i = 0; i < 110'000; ++i)
        settings.emplace_back("com.example.app" + std::to_string(i), true);
    writeSettings(settings, FileForm::binary);
    start(Gen::switcher, {}, {"com.a", "com.b"});
    sw::switchApply(1);
    EXPECT_EQ(sw::switchState(), sw::SwitchState::on);
    sb::showSwitcher();
    killFromOutside();
    EXPECT_EQ(quitSinceLastLook(), std::vector<std::string>{"com.b"});
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeTest,
                         ::testing::Values(device::kMaxPlistFileBytes,
                                           device::kMaxPlistFileBytes + 1),
                         [](const auto& info) {
                             return info.param > device::kMaxPlistFileBytes ? "OneByteOver"
                                                                            : "AtTheCap";
                         });

}  // namespace
