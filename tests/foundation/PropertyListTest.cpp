// The device's property-list reader on files that once read wrongly: a binary file whose text
// holds U+0000 reads whole (its keep entries survive the enable controller's start-up write),
// an XML file holding a NUL byte is no XML and reads as no file, and nesting is read up to
// 256 levels below the root and no further, in both forms.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "device/settings/DeviceFiles.h"
#include "device/switchhost/SwitchHost.h"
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
        std::ifstream in(file, std::ios::binary);
        writeDeviceFile(kSettingsDevicePath, std::string((std::istreambuf_iterator<char>(in)),
                                                         std::istreambuf_iterator<char>()));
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

// A key whose bytes are no UTF-8 (an ASCII text of a binary file holding 0xff) is written back
// byte for byte, in the binary form since XML cannot hold it; libplist finds it there.
TEST_F(SwitcherTest, AKeyThatIsNoUtf8IsWrittenBackByteForByte) {
    // {"k\xff": true, "enable": true}
    writeDeviceFile(
        kSettingsDevicePath,
        "bplist00\xd2\x01\x02\x03\x03\x52k\xff\x56"
        "enable\x09\x08\x0d\x10\x17\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x04\0\0\0\0\0\0\0\0"
        "\0\0\0\0\0\0\0\x18"s);
    start(Gen::switcher, {}, {});
    sw::switchApply(1);
    const std::string file = device::settings::peekDeviceFile(kSettingsDevicePath).value_or("");
    plist_t written = nullptr;
    plist_from_memory(file.data(), static_cast<uint32_t>(file.size()), &written);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(written, "k\xff")), PLIST_BOOLEAN);
    plist_free(written);
}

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

// Shared references may expand a binary file to 16 values and keys per object it holds: arrays
// 7 levels deep, each holding the next twice, expand to 2^7 + 3 = 131 of 11 objects and read;
// 8 levels expand to 259 of 12 objects (more than 192) and read as no file.
class ExpansionLimitTest : public SwitcherTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExpansionLimitTest, SharedReferencesExpandTo16ValuesAnObjectAndNoFurther) {
    writeDeviceFile(kSettingsDevicePath, binaryArrayChain(GetParam(), 2));
    start(Gen::switcher, {}, {});
    EXPECT_EQ(sw::switchState(), GetParam() <= 7 ? sw::SwitchState::on : sw::SwitchState::off);
}

INSTANTIATE_TEST_SUITE_P(Levels, ExpansionLimitTest, ::testing::Values(7, 8),
                         [](const auto& info) { return "Levels" + std::to_string(info.param); });

}  // namespace
}  // namespace foundation_tests

namespace foundation_tests {
namespace {

// The switch's on action writes every entry back as it was read, a date at the edge of its range
// included (it was once widened to a double and narrowed again, out of range).
TEST_F(SwitcherTest, DatesAreWrittenBackExactly) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "early", plist_new_date(INT32_MIN, -1));
    plist_dict_set_item(dict, "late", plist_new_date(INT32_MAX, 999999));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    writeDeviceFile(kSettingsDevicePath, std::string(bytes, length));
    std::free(bytes);
    plist_free(dict);
    start(Gen::switcher, {}, {});
    device::switchhost::switchApply(1);

    plist_t written = nullptr;
    std::string file = device::settings::peekDeviceFile(kSettingsDevicePath).value_or("");
    plist_from_memory(file.data(), static_cast<uint32_t>(file.size()), &written);
    ASSERT_NE(written, nullptr);
    const std::pair<const char*, int32_t> expected[] = {{"early", INT32_MIN}, {"late", INT32_MAX}};
    for (const auto& [key, date] : expected) {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(plist_dict_get_item(written, key), &seconds, &microseconds);
        EXPECT_EQ(seconds, date) << key;
    }
    plist_free(written);
}

}  // namespace
}  // namespace foundation_tests
