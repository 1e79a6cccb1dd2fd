// The device's property-list reader on a settings file whose text holds a NUL byte, as an XML
// file may: the file reads, and the system's kill pass runs on it with its keep entry.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/SwitcherFixture.h"

namespace foundation_tests {
namespace {
using namespace testing_support;
using namespace std::string_literals;
namespace sb = device::springboard;

TEST_F(SwitcherTest, SettingsTextWithNulByteReadsAndTheKillPassRuns) {
    writeDeviceFile(kSettingsDevicePath,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>com.example.notes</key><true/><key>urlScheme</key><string>a\0b</string>"
                    "</dict></plist>\n"s);
    start(Gen::switcher, {}, {"com.example.notes", "com.example.mail"});
    sb::showSwitcher();
    killFromOutside();
    EXPECT_FALSE(device::runLoop().stopped());
    EXPECT_EQ(quitSinceLastLook(), std::vector<std::string>{"com.example.mail"});
}

}  // namespace
}  // namespace foundation_tests
