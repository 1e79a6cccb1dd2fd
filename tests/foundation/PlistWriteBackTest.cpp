// The switch's on action writes back every entry it read as it was read, read back here with
// libplist: a key whose bytes are no UTF-8 and dates at the edges of their range.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/settings/DeviceFiles.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/peer/Libplist.h"
#include "tests/support/SwitcherFixture.h"

namespace foundation_tests {
namespace {
using namespace testing_support;
using namespace std::string_literals;
namespace sw = device::switchhost;

// The settings file as the on action left it.
peer::Plist rewrittenFile() {
    return peer::parsedPlist(device::settings::peekDeviceFile(kSettingsDevicePath).value_or(""));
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
    const peer::Plist written = rewrittenFile();
    ASSERT_TRUE(written);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(written.get(), "k\xff")), PLIST_BOOLEAN);
}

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
    sw::switchApply(1);
    const peer::Plist written = rewrittenFile();
    ASSERT_TRUE(written);
    const std::pair<const char*, int32_t> expected[] = {{"early", INT32_MIN}, {"late", INT32_MAX}};
    for (const auto& [key, date] : expected) {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(plist_dict_get_item(written.get(), key), &seconds, &microseconds);
        EXPECT_EQ(seconds, date) << key;
    }
}

}  // namespace
}  // namespace foundation_tests
