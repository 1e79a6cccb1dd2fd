// The device's property-list reader on settings files that would give a text holding a NUL
// byte (libplist stops the process on such a key): the file reads as no property list, and the
// system's kill pass runs as it does without a settings file.
#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(quitSinceLastLook(), (std::vector<std::string>{"com.example.mail", "com.example.notes"}));
}

INSTANTIATE_TEST_SUITE_P(
    BothForms, TextWithNulTest,
    ::testing::Values(
        // XML: {"com.example.notes": true, "urlScheme": "a\0b"}
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>com.example.notes</key>"
        "<true/><key>urlScheme</key><string>a\0b</string></dict></plist>\n"s,
        // binary: {"a\0" (UTF-16): true}
        "bplist00\xd1\x01\x02\x62\0\x61\0\0\x09\x08\x0b\x10\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x03"
        "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x11"s));

}  // namespace
}  // namespace foundation_tests
