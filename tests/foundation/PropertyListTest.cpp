// The device's property-list reader on settings files that would give a text holding a NUL
// byte (libplist stops the process on such a key): the file reads as no property list, and the
// system's kill pass runs as it does without a settings file.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "device/settings/DeviceFiles.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/support/SwitcherFixture.h"

namespace foundation_tests {
namespace {
using namespace testing_support;
using namespace std::string_literals;
namespace sb = device::springboard;

class TextWithNulTest : public SwitcherTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(TextWithNulTest, ReadsAsNoFileAndTheKillPassRuns) {
    writeDeviceFile(kSettingsDevicePath, GetParam());
    start(Gen::switcher, {}, {"com.example.notes", "com.example.mail"});
    sb::showSwitcher();
    killFromOutside();
    EXPECT_FALSE(device::runLoop().stopped());
    EXPECT_EQ(quitSinceLastLook(),
              (std::vector<std::string>{"com.example.mail", "com.example.notes"}));
}

INSTANTIATE_TEST_SUITE_P(
    BothForms, TextWithNulTest,
    ::testing::Values(
        // XML: {"com.example.notes": true, "urlScheme": "a\0b"}
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
        "version=\"1.0\"><dict><key>com.example.notes</key>"
        "<true/><key>urlScheme</key><string>a\0b</string></dict></plist>\n"s,
        // binary: {"a\0" (UTF-16): true}
        "bplist00\xd1\x01\x02\x62\0\x61\0\0\x09\x08\x0b\x10\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x03"
        "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x11"s),
    [](const auto& info) {
        return std::string(info.param.starts_with("bplist") ? "binary" : "xml");
    });

}  // namespace
}  // namespace foundation_tests

namespace foundation_tests {
namespace {

// The switch's on action writes every entry back as it was read, a date at the edge of its range
// included (it was once widened to a double and narrowed again, out of range). The file is
// written as XML, which keeps whole seconds.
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
