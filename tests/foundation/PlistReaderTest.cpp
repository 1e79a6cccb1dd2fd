// The device's property-list reader on files that once read wrongly: a binary file whose text
// holds U+0000 reads whole (its keep entries survive the enable controller's start-up write),
// an XML file holding a NUL byte is no XML and reads as no file, an XML integer reads as the
// platform reads it or the file reads as none, nesting is read up to 256 levels below the root
// and no further, in both forms, and shared references count as the values they expand to.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "device/foundation/BinaryPlist.h"
#include "device/settings/DeviceFiles.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/peer/Libplist.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PlistFiles.h"
#include "tests/support/SwitcherFixture.h"

namespace foundation_tests {
namespace {
using namespace testing_support;
using namespace std::string_literals;
namespace sb = device::springboard;
namespace sw = device::switchhost;

class PeerFolderTest : public SwitcherTest {
  protected:
    std::filesystem::path folder() {
        const std::filesystem::path path =
            root.parent_path() / (root.filename().string() + "-peer");
        std::filesystem::create_directories(path);
        return path;
    }
    void TearDown() override {
        std::filesystem::remove_all(folder());
        SwitcherTest::TearDown();
    }
    // The settings file that plistlib writes in binary form for the Python expression.
    void writeWithPlistlib(const std::string& dictionary) {
        const std::filesystem::path file = folder() / "settings.plist";
        ASSERT_EQ(askPlistPeer("write binary " + quotedPath(file), dictionary, folder()).first, 0);
        writeDeviceFile(kSettingsDevicePath, fileContents(file));
    }
};

class TextWithNulTest : public PeerFolderTest, public ::testing::WithParamInterface<Gen> {};

TEST_P(TextWithNulTest, ABinaryFileReadsWholeAndKeepsItsEntries) {
    writeWithPlistlib(R"({"enable": True, "com.example.notes": True, "urlScheme": "café\0end"})");
    start(GetParam(), {}, {"com.example.notes", "com.example.mail", "com.example.maps"});
    EXPECT_EQ(sw::switchState(), sw::SwitchState::on);
    sb::showSwitcher();
    killFromOutside();
    const std::vector<std::string> quit = quitSinceLastLook();
    EXPECT_FALSE(quit.empty());
    EXPECT_EQ(std::count(quit.begin(), quit.end(), "com.example.notes"), 0);
}

INSTANTIATE_TEST_SUITE_P(Generations, TextWithNulTest,
                         ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

TEST_F(SwitcherTest, AnXmlFileHoldingANulByteReadsAsNoFile) {
    // {"com.example.notes": true, "urlScheme": "a\0b"}
    writeDeviceFile(kSettingsDevicePath,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                    "version=\"1.0\"><dict><key>com.example.notes</key>"
                    "<true/><key>urlScheme</key><string>a\0b</string></dict></plist>\n"s);
    start(Gen::switcher, {}, {"com.example.notes", "com.example.mail"});
    sb::showSwitcher();
    killFromOutside();
    EXPECT_FALSE(device::runLoop().stopped());
    EXPECT_EQ(quitSinceLastLook(),
              (std::vector<std::string>{"com.example.mail", "com.example.notes"}));
}

// An XML <integer> reads as the platform reads it (a decimal or 0x hexadecimal number, signed,
// with spaces around, within 64 bits), which the switch's on action writes back as a plain
// decimal; any other text makes the file no property list, written anew with "enable" alone.
struct IntegerCase {
    const char* name;
    const char* text;
    std::optional<std::uint64_t> bits;  // nothing: the file reads as none
};

const IntegerCase kIntegerCases[] = {
    {"Decimal", "42", 42},
    {"LeadingZeros", "010", 10},
    {"SignsAndSpaces", " + 7\n", 7},
    {"NegativeZero", "-0", 0},
    {"Hexadecimal", "0x1F", 31},
    {"NegativeHexadecimal", "-0x10", static_cast<std::uint64_t>(-16)},
    {"Largest", "18446744073709551615", UINT64_MAX},
    {"Smallest", "-9223372036854775808", std::uint64_t{1} << 63},
    {"PastLargest", "18446744073709551616", std::nullopt},
    {"PastSmallest", "-9223372036854775809", std::nullopt},
    {"Empty", "", std::nullopt},
    {"TrailingLetters", "12abc", std::nullopt},
    {"Underscore", "1_0", std::nullopt},
    {"Exponent", "1e3", std::nullopt},
    {"DecimalWithHexDigit", "1f", std::nullopt},
};

class XmlIntegerTest : public SwitcherTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(XmlIntegerTest, ReadsAsThePlatformReadsItOrTheFileReadsAsNone) {
    const IntegerCase& integer = GetParam();
    writeDeviceFile(kSettingsDevicePath,
                    std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                "version=\"1.0\"><dict><key>n</key><integer>") +
                        integer.text + "</integer></dict></plist>\n");
    start(Gen::switcher, {}, {});
    sw::switchApply(1);
    const peer::Plist written =
        peer::parsedPlist(device::settings::peekDeviceFile(kSettingsDevicePath).value_or(""));
    ASSERT_TRUE(written);
    const auto entries = peer::entriesOf(written.get());
    EXPECT_TRUE(entries.contains("enable"));
    ASSERT_EQ(entries.contains("n"), integer.bits.has_value());
    if (!integer.bits) return;
    std::uint64_t bits = 0;
    plist_get_uint_val(entries.at("n"), &bits);
    EXPECT_EQ(bits, *integer.bits);
}

INSTANTIATE_TEST_SUITE_P(Texts, XmlIntegerTest, ::testing::ValuesIn(kIntegerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Arrays nested `levels` deep under "deep": at 256 the file reads; at 257 it reads as no file,
// the enable controller's start-up write leaves it as it is and says why, and the switch's on
// action writes a new file holding only "enable", as it does for any file it cannot read.
class NestingLimitTest : public PeerFolderTest,
                         public ::testing::WithParamInterface<std::tuple<FileForm, int>> {};

TEST_P(NestingLimitTest, ReadsUpTo256LevelsAndNoFurther) {
    const auto [form, levels] = GetParam();
    const std::string file =
        form == FileForm::xml ? xmlNesting(levels, false) : binaryArrayChain(levels, 1);
    writeDeviceFile(kSettingsDevicePath, file);
    start(Gen::switcher, {}, {"com.a"});
    const bool reads = levels <= 256;
    EXPECT_EQ(sw::switchState(), reads ? sw::SwitchState::on : sw::SwitchState::off);
    if (reads) return;
    EXPECT_EQ(device::settings::peekDeviceFile(kSettingsDevicePath), file);
    const auto set = events("preference-set");
    ASSERT_FALSE(set.empty());
    EXPECT_FALSE(set.front().fields["ok"].get<bool>());
    EXPECT_TRUE(set.front().fields.contains("reason"));
    sw::switchApply(1);
    const std::filesystem::path before = folder() / "before.plist";
    std::ofstream(before, std::ios::binary) << file;
    const auto [status, said] = askPlistPeer(
        "check " + quotedPath(before) + " " + quotedPath(hostPath(kSettingsDevicePath)),
        R"({"enable": True})", folder());
    EXPECT_EQ(status, 0) << said;
}

INSTANTIATE_TEST_SUITE_P(FormsAndDepths, NestingLimitTest,
                         ::testing::Combine(::testing::Values(FileForm::xml, FileForm::binary),
                                            ::testing::Values(256, 257)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == FileForm::xml
                                                    ? "Xml"
                                                    : "Binary") +
                                    std::to_string(std::get<1>(info.param));
                         });

// Shared references count as what they mean, the values they expand to, however few objects a
// file holds: arrays 8 levels deep, each holding the next twice, expand to 2^8 + 3 = 259 values
// and keys of 12 objects and read; 19 levels mean 2^19 + 3 = 524,291, within the bound; 20
// levels mean 1,048,579, past 1,000,000, and read as no file.
class ExpansionLimitTest : public SwitcherTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExpansionLimitTest, SharedReferencesCountAsTheValuesTheyExpandTo) {
    EXPECT_EQ(device::binaryPlistValues(binaryArrayChain(19, 2)), (std::size_t{1} << 19) + 3);
    writeDeviceFile(kSettingsDevicePath, binaryArrayChain(GetParam(), 2));
    start(Gen::switcher, {}, {});
    EXPECT_EQ(sw::switchState(), GetParam() <= 19 ? sw::SwitchState::on : sw::SwitchState::off);
}

INSTANTIATE_TEST_SUITE_P(Levels, ExpansionLimitTest, ::testing::Values(8, 20),
                         [](const auto& info) { return "Levels" + std::to_string(info.param); });

}  // namespace
}  // namespace foundation_tests
