// The substrate's filter, one row a library: each row's library is no real library, so a row
// the filter lets in is skipped for what the loader said of the file, and a row it keeps out is
// skipped as "filter". The device is iOS 8.4 (Core Foundation 1145.15), in SpringBoard.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/DeviceFixture.h"

namespace {

using testing_support::DeviceTest;

struct Row {
    const char* name;
    const char* filter;  // the Filter dictionary's contents
    const char* reason;  // "filter", a "filter: ..." complaint, or "" when the filter lets it in
};

const Row kRows[] = {
    {"BundleNamed", "<key>Bundles</key><array><string>com.apple.springboard</string></array>", ""},
    {"BundleOther", "<key>Bundles</key><array><string>com.apple.mobilemail</string></array>",
     "filter"},
    {"ExecutableNamed", "<key>Executables</key><array><string>SpringBoard</string></array>", ""},
    {"ExecutableOther", "<key>Executables</key><array><string>MobileMail</string></array>",
     "filter"},
    {"EitherList",
     "<key>Bundles</key><array><string>com.apple.mobilemail</string></array>"
     "<key>Executables</key><array><string>SpringBoard</string></array>",
     ""},
    {"NoLists", "", ""},
    {"VersionFrom", "<key>CoreFoundationVersion</key><array><real>1140.10</real></array>", ""},
    {"VersionFromLater", "<key>CoreFoundationVersion</key><array><real>1145.16</real></array>",
     "filter"},
    {"VersionFromExactly", "<key>CoreFoundationVersion</key><array><real>1145.15</real></array>",
     ""},
    {"VersionBelow",
     "<key>CoreFoundationVersion</key><array><real>847.20</real><real>1145.15</real></array>",
     "filter"},
    {"VersionBelowLater",
     "<key>CoreFoundationVersion</key><array><real>847.20</real><real>1145.16</real></array>", ""},
    {"VersionAndBundle",
     "<key>CoreFoundationVersion</key><array><integer>1200</integer></array>"
     "<key>Bundles</key><array><string>com.apple.springboard</string></array>",
     "filter"},
    {"VersionThree",
     "<key>CoreFoundationVersion</key><array><real>1</real><real>2</real><real>3</real></array>",
     "filter: CoreFoundationVersion is not an array of one or two numbers"},
    {"VersionText", "<key>CoreFoundationVersion</key><array><string>1140</string></array>",
     "filter: CoreFoundationVersion is not an array of one or two numbers"},
    {"BundlesNotAList", "<key>Bundles</key><string>com.apple.springboard</string>", "filter"},
};

TEST_F(DeviceTest, TheFilterLetsInWhatTheSubstrateWould) {
    const std::string folder = "/Library/MobileSubstrate/DynamicLibraries/";
    for (const Row& row : kRows) {
        writeDeviceFile(folder + row.name + ".dylib", "not even a library");
        writeDeviceFile(folder + row.name + ".plist",
                        std::string("<plist><dict><key>Filter</key><dict>") + row.filter +
                            "</dict></dict></plist>");
    }
    writeDeviceFile(folder + "NoFilter.dylib", "not even a library");
    writeDeviceFile(folder + "NoFilter.plist", "<plist><dict></dict></plist>");
    bootSwitcher();

    std::map<std::string, std::string> reasons;
    for (const auto& event : events("library-skipped"))
        reasons[event.fields["path"]] = event.fields["reason"];
    for (const Row& row : kRows) {
        const std::string path = folder + row.name + ".dylib";
        ASSERT_TRUE(reasons.contains(path)) << row.name;
        if (*row.reason == '\0')
            EXPECT_FALSE(reasons[path].starts_with("filter")) << row.name << ": " << reasons[path];
        else
            EXPECT_EQ(reasons[path], row.reason) << row.name;
    }
    EXPECT_EQ(reasons[folder + "NoFilter.dylib"], "filter");
}

}  // namespace
