// The phone build's device installs the package as dpkg would: its files land in the root exactly
// as dpkg-deb unpacks them, and a package whose Depends the device cannot meet, or whose archive
// holds what the device cannot take, is refused with a message naming why, laying nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "device/package/DebianPackage.h"
#include "device/package/Dependencies.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/FolderSnapshot.h"

namespace {
namespace fs = std::filesystem;
using testing_support::snapshotOf;

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

class PackageInstall : public testing_support::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        profile.build = device::Build::forPhone;
        scratch = root.string() + "-package";
        fs::create_directories(scratch);
    }
    void TearDown() override {
        fs::remove_all(scratch);
        DeviceTest::TearDown();
    }

    // A package of one file, /Library/Test/file, with this Depends (none when empty), packed by
    // dpkg-deb; `plant` may add to its tree first.
    fs::path packageWith(const std::string& depends,
                         const std::function<void(const fs::path&)>& plant = {}) {
        const fs::path tree = scratch / "tree";
        fs::remove_all(tree);
        fs::create_directories(tree / "DEBIAN");
        fs::create_directories(tree / "Library/Test");
        std::ofstream(tree / "Library/Test/file") << "contents";
        std::ofstream control(tree / "DEBIAN/control");
        control << "Package: com.example.test\nVersion: 1.0\nArchitecture: iphoneos-arm\n"
                << (depends.empty() ? "" : "Depends: " + depends + "\n")
                << "Description: a test\n two lines\nMaintainer: Test <test@example.com>\n";
        control.close();
        if (plant) plant(tree);
        const fs::path deb = scratch / "test.deb";
        fs::remove(deb);
        EXPECT_EQ(shell("dpkg-deb --nocheck --root-owner-group --build '" + tree.string() + "' '" +
                        deb.string() + "'"),
                  0);
        return deb;
    }

    // The refusal of installing `deb` on `ios`, or "" when it installed.
    std::string installRefusal(const fs::path& deb, const std::string& ios) {
        profile.ios = ios;
        profile.artifacts.package = deb;
        try {
            device::installDeliverables(profile);
            return "";
        } catch (const device::PackageRefused& refused) {
            return refused.what();
        }
    }

    fs::path scratch;
};

TEST_F(PackageInstall, TheRootHoldsThePackagesFilesAsDpkgUnpacksThem) {
    const fs::path unpacked = scratch / "unpacked";
    ASSERT_EQ(shell("dpkg-deb -x '" + profile.artifacts.package.string() + "' '" +
                    unpacked.string() + "'"),
              0);
    bootSwitcher();
    auto installed = snapshotOf(root);
    for (const auto& [path, content] : snapshotOf(unpacked)) {
        ASSERT_TRUE(installed.contains(path)) << path;
        EXPECT_EQ(installed[path], content) << path;
    }
    EXPECT_TRUE(installed.contains("Library/PreferenceLoader/Preferences/Ferrowick.plist"));
    EXPECT_TRUE(installed.contains("Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"));
}

TEST_F(PackageInstall, ALeftOutDeliverableIsNotUnpackedAndAnEarlierOneIsTakenBack) {
    device::installDeliverables(profile);
    ASSERT_TRUE(fs::exists(root / "Library/Switches/Ferrowick.bundle/Ferrowick"));
    profile.withSwitch = false;
    bootSwitcher();
    EXPECT_FALSE(fs::exists(root / "Library/Switches/Ferrowick.bundle"));
    EXPECT_TRUE(fs::exists(root / "Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"));
}

TEST_F(PackageInstall, APackageWhoseDependsTheDeviceCannotMeetIsRefusedNamingTheDependency) {
    struct Case {
        std::string depends, ios, refusal;  // refusal "" when it installs
    };
    const std::string refused = "the package com.example.test cannot be installed: it depends on ";
    const std::vector<Case> cases = {
        {"mobilesubstrate, preferenceloader, com.a3tweaks.flipswitch, applist, cy+cpu.arm64", "8.4",
         ""},
        {"firmware (>= 7.0), firmware (<< 9.0)", "7.0", ""},
        {"firmware (>= 8.0)", "7.1",
         refused + "\"firmware (>= 8.0)\", and the device has firmware 7.1"},
        {"firmware (<< 8.4)", "8.4",
         refused + "\"firmware (<< 8.4)\", and the device has firmware 8.4"},
        {"firmware (<< 8.4)", "8.3", ""},
        {"mobilesubstrate (>= 0.9.5000)", "8.4", ""},
        {"mobilesubstrate (>> 0.9.5101)", "8.4",
         refused +
             "\"mobilesubstrate (>> 0.9.5101)\", and the device has mobilesubstrate 0.9.5101"},
        {"cy+cpu.armv7 | cy+cpu.arm64", "8.4", ""},
        {"cy+cpu.armv7 | cy+cpu.armv7s", "8.4",
         refused + "\"cy+cpu.armv7 | cy+cpu.armv7s\", and the device has none of it"},
        {"mobilesubstrate, com.example.missing", "8.4",
         refused + "\"com.example.missing\", and the device has none of it"},
        {"firmware (~> 7.0)", "8.4",
         "the package com.example.test has a Depends field that cannot be read: \"firmware (~> "
         "7.0)\" has no "
         "relation >=, <=, >>, << or ="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installRefusal(packageWith(c.depends), c.ios), c.refusal)
            << c.depends << " on " << c.ios;
        EXPECT_EQ(fs::exists(root / "Library/Test/file"), c.refusal.empty()) << c.depends;
        fs::remove_all(root / "Library/Test");
    }
}

TEST_F(PackageInstall, AnArchiveTheDeviceCannotTakeIsRefused) {
    const fs::path withLink = packageWith("", [](const fs::path& tree) {
        fs::create_symlink("/etc/passwd", tree / "Library/Test/link");
    });
    EXPECT_EQ(installRefusal(withLink, "8.4"),
              "package entry /Library/Test/link is neither a file nor a folder");
    EXPECT_FALSE(fs::exists(root / "Library/Test"));

    // Names that dpkg-deb never writes, in a package written by hand.
    const std::pair<const char*, const char*> names[] = {
        {"./../escape", "package entry \"./../escape\" leaves the root"},
        {"/etc/escape", "package entry \"/etc/escape\" is an absolute path"},
        {".", "package entry \".\" names no file"},
    };
    for (const auto& [name, refusal] : names) {
        const fs::path deb = scratch / "hostile.deb";
        ASSERT_EQ(shell("python3 '" FERROWICK_SOURCE_DIR "/tests/sim/hostile_deb.py' '" +
                        deb.string() + "' '" + name + "'"),
                  0);
        EXPECT_EQ(installRefusal(deb, "8.4"), refusal) << name;
    }
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape"));

    EXPECT_EQ(installRefusal(scratch / "none.deb", "8.4"),
              "no package " + (scratch / "none.deb").string() +
                  ": the phone build makes it (make package)");

    // A control member whose gzip header libarchive cannot open, and gives no reason for.
    const std::string unreadable = installRefusal(
        fs::path(FERROWICK_SOURCE_DIR) / "fuzz/corpus/package/unreadable-control-gzip.deb", "8.4");
    EXPECT_TRUE(unreadable.starts_with("control.tar is not a readable archive: ")) << unreadable;

    const fs::path garbage = scratch / "garbage.deb";
    std::ofstream(garbage) << "!<arch>\nnot really";
    EXPECT_EQ(installRefusal(garbage, "8.4"),
              "the package is no Debian binary package of format 2.x");
}

TEST(DebianVersions, OrderAsDpkgOrdersThem) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"1.0", "1.0", 0},           {"1.0", "1.0.1", -1},   {"8.4", "8.10", -1},
        {"9.0", "8.4", 1},           {"1.0~rc1", "1.0", -1}, {"1.0", "1.0a", -1},
        {"7.0", "7.0.0", -1},        {"1:1.0", "2.0", 1},    {"1.0-1", "1.0-2", -1},
        {"0.9.5101", "0.9.5000", 1}, {"007", "7", 0},
    };
    for (const auto& [a, b, order] : cases) {
        const int got = device::compareDebianVersions(a, b);
        EXPECT_EQ((got > 0) - (got < 0), order) << a << " vs " << b;
        const int back = device::compareDebianVersions(b, a);
        EXPECT_EQ((back > 0) - (back < 0), -order) << b << " vs " << a;
    }
    EXPECT_THROW(device::compareDebianVersions("x1.0", "1.0"), std::invalid_argument);
}

}  // namespace
