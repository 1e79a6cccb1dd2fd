// A dictionary read from a property-list file, as the kill pass reads the settings: every key
// is found once, a key given twice keeps its last value, and changes made to the dictionary win
// over what the file said.
#include <gtest/gtest.h>

#include "host/FoundationCalls.h"
#include "tests/support/DeviceFixture.h"

namespace foundation_tests {
namespace {
using namespace testing_support;
using namespace host::literals;

// {"a": 1, "b": true, "a": 3, "c": "x"}, written by hand: a writer would not give "a" twice.
constexpr const char* kTwiceA =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>a</key><integer>1</integer><key>b</key><true/><key>a</key><integer>3</integer>"
    "<key>c</key><string>x</string></dict></plist>\n";

class DictionaryTest : public DeviceTest {
  protected:
    id read() {
        writeDeviceFile(kSettingsDevicePath, kTwiceA);
        return host::send<id>(objc_getClass("NSMutableDictionary"),
                              "dictionaryWithContentsOfFile:"_sel,
                              host::string(kSettingsDevicePath));
    }

    static id valueOf(id dictionary, const char* key) {
        return host::send<id>(dictionary, "objectForKey:"_sel, host::string(key));
    }

    static std::vector<std::string> keysOf(id dictionary) {
        std::vector<std::string> keys;
        id all = host::send<id>(dictionary, "allKeys"_sel);
        for (unsigned long i = 0; i < host::send<unsigned long>(all, "count"_sel); ++i) {
            id key = host::send<id>(all, "objectAtIndex:"_sel, i);
            keys.emplace_back(host::send<const char*>(key, "UTF8String"_sel));
        }
        return keys;
    }
};

TEST_F(DictionaryTest, EachKeyOnceTheLastValueOfATwiceGivenKeyAtItsFirstPlace) {
    bootSwitcher();
    host::AutoreleasePool pool;
    id dictionary = read();
    ASSERT_NE(dictionary, nil);
    EXPECT_EQ(host::send<int>(valueOf(dictionary, "a"), "intValue"_sel), 3);
    EXPECT_TRUE(host::send<BOOL>(valueOf(dictionary, "b"), "boolValue"_sel));
    EXPECT_EQ(valueOf(dictionary, "d"), nil);
    EXPECT_EQ(valueOf(dictionary, ""), nil);
    // Asked once, a value is the same object when asked again.
    EXPECT_EQ(valueOf(dictionary, "a"), valueOf(dictionary, "a"));
    EXPECT_EQ(host::send<unsigned long>(dictionary, "count"_sel), 3u);
    EXPECT_EQ(keysOf(dictionary), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DictionaryTest, ChangesWinOverTheFileWhetherTheKeyWasAskedForOrNot) {
    bootSwitcher();
    host::AutoreleasePool pool;
    id dictionary = read();
    ASSERT_NE(valueOf(dictionary, "a"), nil);
    host::send(dictionary, "setObject:forKey:"_sel, host::string("new a"), host::string("a"));
    host::send(dictionary, "setObject:forKey:"_sel, host::string("new b"), host::string("b"));
    host::send(dictionary, "removeObjectForKey:"_sel, host::string("c"));
    host::send(dictionary, "setObject:forKey:"_sel, host::string("d"), host::string("d"));
    for (const char* key : {"a", "b", "d"}) {
        EXPECT_STREQ(host::send<const char*>(valueOf(dictionary, key), "UTF8String"_sel),
                     key[0] == 'd'   ? "d"
                     : key[0] == 'a' ? "new a"
                                     : "new b");
    }
    EXPECT_EQ(valueOf(dictionary, "c"), nil);
    EXPECT_EQ(host::send<unsigned long>(dictionary, "count"_sel), 3u);
}

}  // namespace
}  // namespace foundation_tests
