// The package for the device, read with dpkg-deb: its files and their modes, its control fields,
// and the property lists it carries (parsed with libplist).
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <map>
#include <regex>
#include <set>

#include "tests/peer/Libplist.h"
#include "tests/phone/Command.h"

namespace phone_tests {
namespace {

const std::string kPackage = PHONE_PACKAGE;

TEST(PhonePackage, HoldsTheDeliverablesArtworkAndPaneWithTheirModesOwnedByRoot) {
    const std::map<std::string, std::string> expected = {
        {"./Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib", "-rwxr-xr-x"},
        {"./Library/MobileSubstrate/DynamicLibraries/Ferrowick.plist", "-rw-r--r--"},
        {"./Library/Switches/Ferrowick.bundle/Ferrowick", "-rwxr-xr-x"},
        {"./Library/Switches/Ferrowick.bundle/Info.plist", "-rw-r--r--"},
        {"./Library/Switches/Ferrowick.bundle/glyph.png", "-rw-r--r--"},
        {"./Library/Switches/Ferrowick.bundle/glyph@2x.png", "-rw-r--r--"},
        {"./Library/Switches/Ferrowick.bundle/glyph@3x.png", "-rw-r--r--"},
        {"./Library/PreferenceLoader/Preferences/Ferrowick.plist", "-rw-r--r--"},
        {"./System/Library/CoreServices/SpringBoard.app/Kill-Badge.png", "-rw-r--r--"},
        {"./System/Library/CoreServices/SpringBoard.app/Kill-Left.png", "-rw-r--r--"},
        {"./System/Library/CoreServices/SpringBoard.app/Kill-Right.png", "-rw-r--r--"},
        {"./System/Library/CoreServices/SpringBoard.app/Legacy-Kill-Badge.png", "-rw-r--r--"},
        {"./System/Library/CoreServices/SpringBoard.app/Legacy-Kill-Left.png", "-rw-r--r--"},
        {"./System/Library/CoreServices/SpringBoard.app/Legacy-Kill-Right.png", "-rw-r--r--"},
    };
    const CommandResult listing = run("dpkg-deb --contents " + kPackage);
    ASSERT_EQ(listing.status, 0) << listing.output;
    const std::regex entry("^([-d][rwx-]{9}) (\\S+) +\\d+ \\S+ \\S+ (\\S+)$");
    std::map<std::string, std::string> files;
    for (const std::string& line : lines(listing.output)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, entry)) << line;
        EXPECT_EQ(match[2], "root/root") << line;
        if (match[1].str()[0] == 'd') {
            EXPECT_EQ(match[1], "drwxr-xr-x") << line;
        } else {
            files[match[3]] = match[1];
        }
    }
    EXPECT_EQ(files, expected);
    // gzip-compressed, as older package managers of the device read it.
    EXPECT_EQ(run("ar t " + kPackage).output, "debian-binary\ncontrol.tar.gz\ndata.tar.gz\n");
}

// The maintainer script, run from the package by the shell as the package manager runs it: only
// after an install or upgrade (configure), and only when CYDIA names a descriptor, it writes the
// request to restart SpringBoard there, and it never fails the installation.
TEST(PhonePackage, ThePostinstAsksCydiaToRestartSpringBoardAfterAnInstallOnly) {
    const CommandResult modes =
        run("dpkg-deb --ctrl-tarfile " + kPackage + " | tar -tv ./postinst");
    EXPECT_EQ(modes.output.substr(0, 10), "-rwxr-xr-x") << modes.output;
    struct Case {
        const char* environment;
        const char* argument;
        const char* written;  // to descriptor 3
    } cases[] = {
        {"CYDIA='3 1'", "configure", "finish:restart\n"},
        {"CYDIA=3", "configure", "finish:restart\n"},
        {"CYDIA='3 1'", "abort-upgrade", ""},
        {"", "configure", ""},                            // dpkg alone
        {"CYDIA='3;touch injected 1'", "configure", ""},  // no descriptor: nothing runs
        {"CYDIA='9 1'", "configure", ""},                 // a closed descriptor
    };
    for (const Case& c : cases) {
        const CommandResult script =
            run("dpkg-deb --ctrl-tarfile " + kPackage + " | tar -xO ./postinst | env -u CYDIA " +
                c.environment + " sh -s " + c.argument + " 3>&1 >/dev/null 2>&1 && echo exit-0");
        EXPECT_EQ(script.output, std::string(c.written) + "exit-0\n")
            << c.environment << " " << c.argument;
    }
    EXPECT_NE(run("test -e injected").status, 0);
}

// Installed-Size as dpkg counts it, from the package's own listing: every file rounded up to a
// whole KiB, every folder but the top one KiB.
TEST(PhonePackage, InstalledSizeCountsEveryFileAndFolderOfThePackage) {
    const CommandResult listing = run("dpkg-deb --contents " + kPackage);
    ASSERT_EQ(listing.status, 0) << listing.output;
    const std::regex entry("^([-d])[rwx-]{9} \\S+ +(\\d+) \\S+ \\S+ (\\S+)$");
    long kib = 0;
    for (const std::string& line : lines(listing.output)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, entry)) << line;
        if (match[3] == "./") continue;
        kib += match[1] == "d" ? 1 : (std::stol(match[2]) + 1023) / 1024;
    }
    EXPECT_GT(kib, 100);  // the two Mach-O files alone are larger
    EXPECT_EQ(run("dpkg-deb --field " + kPackage + " Installed-Size").output,
              std::to_string(kib) + "\n");
}

TEST(PhonePackage, ControlNamesThePackageItsDependenciesAndTheProjectsVersion) {
    const std::map<std::string, std::string> expected = {
        {"Package", "com.quorvale.ferrowick"},
        {"Name", "Ferrowick"},
        {"Version", PHONE_VERSION},
        {"Architecture", "iphoneos-arm"},
        {"Section", "Tweaks"},
        // No CPU package: the files hold a slice for the 32-bit devices and one for the 64-bit.
        {"Depends",
         "mobilesubstrate, preferenceloader, applist, com.a3tweaks.flipswitch, "
         "firmware (>= 7.0), firmware (<< 9.0)"},
    };
    for (const auto& [field, value] : expected) {
        const CommandResult read = run("dpkg-deb --field " + kPackage + " " + field);
        EXPECT_EQ(read.output, value + "\n") << field;
    }
    for (const char* field : {"Maintainer", "Author"}) {
        EXPECT_GT(run("dpkg-deb --field " + kPackage + " " + field).output.size(), 1u) << field;
    }
    // The description names the devices served, 32-bit and 64-bit, and refuses none.
    const std::string description = run("dpkg-deb --field " + kPackage + " Description").output;
    for (const char* device : {"iOS 7.0 to 8.4", "32-bit", "64-bit", "iPhone 4 (iOS 7)",
                               "4S, 5, 5c, 5s", "6 and 6 Plus", "iPad 2 to 4", "iPad Air and Air 2",
                               "mini 1 to 3", "iPod touch (5th and 6th generation)"}) {
        EXPECT_NE(description.find(device), std::string::npos) << device;
    }
    EXPECT_EQ(description.find("cannot"), std::string::npos) << description;
    const CommandResult version = run(std::string(FERROWICK_SIM_PATH) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find(PHONE_VERSION), std::string::npos) << version.output;
}

using peer::Plist;

// A property list of the package, parsed with libplist.
Plist packagedPlist(const std::string& path) {
    return peer::parsedPlist(
        run("dpkg-deb --fsys-tarfile " + kPackage + " | tar -xOf - ." + path).output);
}

std::string text(plist_t node) {
    return peer::stringOf(node).value_or("<not a string>");
}

TEST(PhonePackage, TheFilterLoadsTheExtensionIntoSpringBoardOnly) {
    Plist filter = packagedPlist("/Library/MobileSubstrate/DynamicLibraries/Ferrowick.plist");
    ASSERT_TRUE(filter);
    plist_t bundles = plist_dict_get_item(plist_dict_get_item(filter.get(), "Filter"), "Bundles");
    ASSERT_EQ(plist_array_get_size(bundles), 1u);
    EXPECT_EQ(text(plist_array_get_item(bundles, 0)), "com.apple.springboard");
}

TEST(PhonePackage, TheBundlesInfoNamesItsPrincipalClassExecutableAndIdentifier) {
    Plist info = packagedPlist("/Library/Switches/Ferrowick.bundle/Info.plist");
    ASSERT_TRUE(info);
    EXPECT_EQ(text(plist_dict_get_item(info.get(), "NSPrincipalClass")), "FerrowickSwitch");
    EXPECT_EQ(text(plist_dict_get_item(info.get(), "CFBundleExecutable")), "Ferrowick");
    EXPECT_EQ(text(plist_dict_get_item(info.get(), "CFBundleIdentifier")),
              "com.quorvale.ferrowick.switch");
}

// The switch's glyph, as the switch host finds it for each screen scale: a PNG file of 29 x 29
// points at that scale (its header read here, byte for byte).
TEST(PhonePackage, TheBundleCarriesItsGlyphAtEachScale) {
    for (const auto& [file, pixels] : {std::pair{"glyph.png", 29u}, std::pair{"glyph@2x.png", 58u},
                                       std::pair{"glyph@3x.png", 87u}}) {
        const std::string png = run("dpkg-deb --fsys-tarfile " + kPackage +
                                    " | tar -xOf - ./Library/Switches/Ferrowick.bundle/" + file)
                                    .output;
        ASSERT_GT(png.size(), 24u) << file;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << file;
        EXPECT_EQ(png.substr(12, 4), "IHDR") << file;
        const auto bigEndian = [&](std::size_t at) {
            return std::uint32_t(std::uint8_t(png[at])) << 24 |
                   std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
                   std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
        };
        EXPECT_EQ(bigEndian(16), pixels) << file;
        EXPECT_EQ(bigEndian(20), pixels) << file;
    }
}

// The settings keys as the pane offers them: a switch for each boolean, a text field for the
// numbers and the URL, each defaulting to what a missing key reads as.
struct PaneKey {
    const char* cell;
    plist_type type;
    const char* defaultText;  // for text fields
};

const std::map<std::string, PaneKey> kKeyTable = {
    {"enable", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"AutoHide", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"Left", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"BigButtons", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"KillMusic", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"currentApp", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"legacy", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"Hidebutton", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"isAction", {"PSSwitchCell", PLIST_BOOLEAN, ""}},
    {"btnHeight", {"PSEditTextCell", PLIST_STRING, "0"}},
    {"btnWidth", {"PSEditTextCell", PLIST_STRING, "0"}},
    {"urlScheme", {"PSEditTextCell", PLIST_STRING, ""}},
};

// The kept applications: AppList's controller writing bare bundle identifiers (no prefix) into
// the settings file, false until switched on, and posting the settings-changed notification.
void expectKeptApplicationsLink(plist_t link) {
    EXPECT_EQ(text(plist_dict_get_item(link, "bundle")), "AppList");
    uint8_t flag = 0;
    plist_get_bool_val(plist_dict_get_item(link, "isController"), &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(text(plist_dict_get_item(link, "ALSettingsPath")),
              "/var/mobile/Library/Preferences/com.quorvale.ferrowickpreferences.plist");
    plist_t prefix = plist_dict_get_item(link, "ALSettingsKeyPrefix");
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(text(prefix), "");
    EXPECT_EQ(text(plist_dict_get_item(link, "ALChangeNotification")),
              "com.quorvale.ferrowick.prefs");
    flag = 1;
    plist_get_bool_val(plist_dict_get_item(link, "ALSettingsDefaultValue"), &flag);
    EXPECT_EQ(flag, 0);
    plist_t sections = plist_dict_get_item(link, "ALSectionDescriptors");
    ASSERT_EQ(plist_get_node_type(sections), PLIST_ARRAY);
    EXPECT_GT(plist_array_get_size(sections), 0u);
}

TEST(PhonePackage, ThePaneOffersEveryKeyOfTheKeyTableWithItsDomainAndNotification) {
    Plist pane = packagedPlist("/Library/PreferenceLoader/Preferences/Ferrowick.plist");
    ASSERT_TRUE(pane);
    EXPECT_EQ(text(plist_dict_get_item(plist_dict_get_item(pane.get(), "entry"), "label")),
              "Ferrowick");
    plist_t items = plist_dict_get_item(pane.get(), "items");
    ASSERT_NE(items, nullptr);
    std::set<std::string> offered;
    bool linked = false;
    for (uint32_t i = 0; i < plist_array_get_size(items); ++i) {
        plist_t item = plist_array_get_item(items, i);
        plist_t keyNode = plist_dict_get_item(item, "key");
        if (keyNode == nullptr) {
            const std::string cell = text(plist_dict_get_item(item, "cell"));
            if (cell == "PSLinkCell") {
                expectKeptApplicationsLink(item);
                linked = true;
            } else {
                EXPECT_EQ(cell, "PSGroupCell") << "item " << i;
            }
            continue;
        }
        const std::string key = text(keyNode);
        const auto row = kKeyTable.find(key);
        ASSERT_NE(row, kKeyTable.end()) << "not a key of the key table: " << key;
        EXPECT_TRUE(offered.insert(key).second) << key << " is offered twice";
        EXPECT_EQ(text(plist_dict_get_item(item, "cell")), row->second.cell) << key;
        EXPECT_EQ(text(plist_dict_get_item(item, "defaults")), "com.quorvale.ferrowickpreferences")
            << key;
        EXPECT_EQ(text(plist_dict_get_item(item, "PostNotification")),
                  "com.quorvale.ferrowick.prefs")
            << key;
        plist_t fallback = plist_dict_get_item(item, "default");
        ASSERT_NE(fallback, nullptr) << key;
        ASSERT_EQ(plist_get_node_type(fallback), row->second.type) << key;
        if (row->second.type == PLIST_BOOLEAN) {
            uint8_t on = 1;
            plist_get_bool_val(fallback, &on);
            EXPECT_EQ(on, 0) << key;
        } else {
            EXPECT_EQ(text(fallback), row->second.defaultText) << key;
        }
    }
    EXPECT_EQ(offered.size(), kKeyTable.size());
    EXPECT_TRUE(linked) << "no link to the kept applications";
}

}  // namespace
}  // namespace phone_tests
