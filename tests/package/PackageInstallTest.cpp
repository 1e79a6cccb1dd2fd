// The phone build's device installs the package as dpkg would: its files land in the root exactly
// as dpkg-deb unpacks them, and a package whose Depends the device cannot meet, or whose archive
// holds what the device cannot take, is refused with a message naming why, laying nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "device/package/DebianPackage.h"
#include "device/package/Dependencies.h"
#include "device/profile/Models.h"
#include "device/system/FileSystem.h"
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

    // A package written by hand (tests/package/hostile_deb.py CASE ARGUMENT).
    fs::path hostile(const std::string& name, const std::string& argument) {
        const fs::path deb = scratch / "hostile.deb";
        EXPECT_EQ(shell("python3 '" FERROWICK_SOURCE_DIR "/tests/package/hostile_deb.py' '" +
                        deb.string() + "' '" + name + "' '" + argument + "'"),
                  0);
        return deb;
    }

    // Whether dpkg -i installed `deb` on a device whose CPU's package is `cpuPackage`, and what
    // it said.
    struct DpkgVerdict {
        bool installed;
        std::string said;
    };
    DpkgVerdict dpkgVerdict(const fs::path& deb, const std::string& cpuPackage = "cy+cpu.arm64") {
        const fs::path out = scratch / "dpkg.out";
        const int status = std::system(
            ("'" FERROWICK_SOURCE_DIR "/tests/package/dpkg_install.sh' '" + deb.string() + "' '" +
             (scratch / "dpkg").string() + "' '" + cpuPackage + "' >'" + out.string() + "' 2>&1")
                .c_str());
        std::ifstream said(out);
        return {status == 0, std::string(std::istreambuf_iterator<char>(said), {})};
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

// The package manager records the CPU's virtual package as on the phone: cy+cpu.arm64 on a 64-bit
// model, cy+cpu.arm on a 32-bit one of either subtype; the device and dpkg itself agree on
// which package installs.
TEST_F(PackageInstall, TheCpuPackageOfTheDeviceIsItsModels) {
    const std::string refused = "the package com.example.test cannot be installed: it depends on ";
    const struct {
        const char* model;
        const char* depends;
        const char* cpuPackage;  // the one dpkg's database holds
        bool installs;
    } cases[] = {
        {"iphone5s", "cy+cpu.arm64", "cy+cpu.arm64", true},
        {"iphone5s", "cy+cpu.arm", "cy+cpu.arm64", false},
        {"iphone5", "cy+cpu.arm", "cy+cpu.arm", true},
        {"iphone5", "cy+cpu.arm64", "cy+cpu.arm", false},
        {"ipad2", "cy+cpu.arm", "cy+cpu.arm", true},
        {"ipad2", "cy+cpu.armv7", "cy+cpu.arm", false},
        {"ipadair2", "cy+cpu.arm64", "cy+cpu.arm64", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.depends);
        device::applyModel(profile, c.model);
        const fs::path deb = packageWith(c.depends);
        EXPECT_EQ(
            installRefusal(deb, "8.4"),
            c.installs ? "" : refused + "\"" + c.depends + "\", and the device has none of it");
        const DpkgVerdict dpkg = dpkgVerdict(deb, c.cpuPackage);
        EXPECT_EQ(dpkg.installed, c.installs) << dpkg.said;
        fs::remove_all(root / "Library/Test");
    }
}

// The built package serves every device: it installs on a 32-bit model of either subtype and on
// a 64-bit one, on the device and with dpkg itself.
TEST_F(PackageInstall, TheBuiltPackageInstallsOnEveryKindOfDevice) {
    const fs::path built = profile.artifacts.package;
    const struct {
        const char* model;
        const char* ios;
        const char* cpuPackage;
    } cases[] = {
        {"iphone4", "7.1", "cy+cpu.arm"},
        {"iphone5", "8.4", "cy+cpu.arm"},
        {"ipadair2", "8.4", "cy+cpu.arm64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        device::applyModel(profile, c.model);
        EXPECT_EQ(installRefusal(built, c.ios), "");
        EXPECT_TRUE(fs::exists(root / "Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"));
        const DpkgVerdict dpkg = dpkgVerdict(built, c.cpuPackage);
        EXPECT_TRUE(dpkg.installed) << dpkg.said;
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
    for (const auto& [name, refusal] : names)
        EXPECT_EQ(installRefusal(hostile("entry", name), "8.4"), refusal) << name;
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape"));

    EXPECT_EQ(installRefusal(scratch / "none.deb", "8.4"),
              "no package " + (scratch / "none.deb").string() +
                  ": the phone build makes it (make package)");

    // A control member whose gzip header libarchive cannot open, and gives no reason for.
    const std::string unreadable = installRefusal(
        fs::path(FERROWICK_SOURCE_DIR) / "fuzz/corpus/package/unreadable-control-gzip.deb", "8.4");
    EXPECT_TRUE(unreadable.starts_with("member control.tar.gz cannot be read as gzip: "))
        << unreadable;

    // A file of 3 GiB (sparse, so that it costs no disk) is refused by its size before any of it
    // is read.
    const fs::path huge = scratch / "huge.deb";
    std::ofstream(huge) << "!<arch>\n";
    fs::resize_file(huge, 3ull << 30);
    EXPECT_EQ(installRefusal(huge, "8.4"),
              "the package " + huge.string() + " is larger than 128 MiB");

    const fs::path garbage = scratch / "garbage.deb";
    std::ofstream(garbage) << "!<arch>\nnot really";
    EXPECT_EQ(installRefusal(garbage, "8.4"), "the package is truncated inside a member header");
}

// Each hostile package is put to dpkg itself (into a scratch root whose database holds the
// device's packages) and to the device: dpkg's verdict and the device's are both asserted, and a
// package the device refuses leaves its root exactly as it was.
TEST_F(PackageInstall, HostilePackagesAreJudgedAsDpkgJudgesThem) {
    struct Case {
        std::string hostileCase, argument;
        std::string dpkgSays;  // "" when dpkg installs it
        std::string refusal;   // "" when the device installs it
    };
    const std::string pkg = "the package com.example.hostile cannot be installed: ";
    const std::string field = "the control file cannot be read: ";
    const std::vector<Case> cases = {
        // The archive, as dpkg-deb reads it.
        {"data-before-control", "", "has premature member 'data.tar.gz' before 'control.tar'",
         "the package has premature member 'data.tar.gz' before 'control.tar'"},
        {"control-first", "", "is not a Debian binary archive",
         "the package is not a Debian binary archive"},
        {"member-between", "", "has premature member 'extra' before 'data.tar'",
         "the package has premature member 'extra' before 'data.tar'"},
        {"underscore-member", "", "", ""},
        {"two-controls", "", "contains two control members",
         "the package contains two control members"},
        {"format-3", "", "archive is format version 3.0",
         "the package is format version 3.0; the device reads 2.x"},
        {"data-rar", "", "uses unknown compression for member 'data.tar.rar'",
         "the package uses unknown compression for member 'data.tar.rar', giving up"},
        {"control-bz2", "", "uses unknown compression for member 'control.tar.bz2'",
         "the package uses unknown compression for member 'control.tar.bz2', giving up"},
        {"control", ".lzma", "uses unknown compression for member 'control.tar.lzma'",
         "the package uses unknown compression for member 'control.tar.lzma', giving up"},
        {"data-xz-holding-gzip", "", "lzma error: file format not recognized",
         "member data.tar.xz is not xz-compressed"},
        {"data-gzip-twice", "", "corrupted filesystem tarfile in package archive",
         "member data.tar.gz is compressed more than once"},
        // zlib reads plain bytes under a .gz name; the device holds the name to its content.
        {"data-plain-named-gz", "", "", "member data.tar.gz is not gzip-compressed"},
        // Only the first data member is read: its file is laid, the second's is not.
        {"data-twice", "", "", ""},
        {"data", "", "", ""},
        {"data", ".xz", "", ""},
        {"data", ".bz2", "", ""},
        {"data", ".lzma", "", ""},
        {"data", ".zst", "", ""},
        {"control", "", "", ""},
        {"control", ".xz", "", ""},
        {"control", ".zst", "", ""},
        // The control file, as dpkg parses it.
        {"control-link", "", "missing 'Package' field", "the control file is a symbolic link"},
        {"control-two-paragraphs", "", "several package info entries found, only one allowed",
         field + "several package info entries found, only one allowed"},
        {"control-duplicate-field", "", "duplicate value for 'Version' field",
         field + "duplicate value for 'Version' field"},
        {"control-trailing-blank", "", "", ""},
        {"no-package", "", "missing 'Package' field", field + "missing 'Package' field"},
        {"no-version", "", "missing 'Version' field", field + "missing 'Version' field"},
        {"field", "Field With Space: x", "field name 'Field' must be followed by colon",
         field + "field name 'Field' must be followed by colon"},
        {"field", "-Hyphen: x", "field name '-Hyphen' cannot start with hyphen",
         field + "field name '-Hyphen' cannot start with hyphen"},
        {"field", ": x", "empty field name", field + "empty field name"},
        {"field", "#comment", "end of file after field name '#comment'",
         field + "field name '#comment' must be followed by colon"},
        // Fields, regardless of the case of their names, and the architecture.
        {"field", "depends: firmware (>= 99)", "depends on firmware (>= 99)",
         pkg + "it depends on \"firmware (>= 99)\", and the device has firmware 8.4"},
        {"no-architecture", "", "package architecture () does not match system",
         pkg + "package architecture () does not match system (iphoneos-arm)"},
        {"architecture", "armhf", "package architecture (armhf) does not match system",
         pkg + "package architecture (armhf) does not match system (iphoneos-arm)"},
        {"architecture", "all", "", ""},
        // Relations to the device's packages.
        {"field", "Pre-Depends: firmware (>= 99)", "pre-dependency problem",
         pkg + "it pre-depends on \"firmware (>= 99)\", and the device has firmware 8.4"},
        {"field", "Conflicts: mobilesubstrate", "conflicting packages",
         pkg + "it conflicts with \"mobilesubstrate\", and the device has mobilesubstrate "
               "0.9.5101"},
        {"field", "Conflicts: com.example.absent", "", ""},
        {"field", "Conflicts: mobilesubstrate | other",
         "alternatives ('|') not allowed in 'Conflicts' field",
         "the package com.example.hostile has a Conflicts field that cannot be read: "
         "alternatives ('|') not allowed in 'Conflicts' field"},
        {"field", "Breaks: mobilesubstrate (<< 1.0)", "would break mobilesubstrate",
         pkg + "it breaks \"mobilesubstrate (<< 1.0)\", and the device has mobilesubstrate "
               "0.9.5101"},
        {"field", "Breaks: mobilesubstrate (<< 0.1)", "", ""},
        {"field", "Depends: firmware (> 8.4)", "", ""},
        {"field", "Depends: firmware (< 8.0)", "depends on firmware (<= 8.0)",
         pkg + "it depends on \"firmware (< 8.0)\", and the device has firmware 8.4"},
        {"field", "Depends: Firmware", "", ""},
        {"field", "Depends: firmware (>= 8.0-)", "version '8.0-': revision number is empty",
         "the package com.example.hostile has a Depends field that cannot be read: \"firmware "
         "(>= 8.0-)\": version '8.0-': revision number is empty"},
        // Package names and versions, as dpkg validates them.
        {"name", "-com", "must start with an alphanumeric character",
         "invalid package name in 'Package' field: must start with an alphanumeric character"},
        {"name", "com.example x", "character ' ' not allowed",
         "invalid package name in 'Package' field: character ' ' not allowed (only letters, "
         "digits and characters '-+._')"},
        {"field", "Depends: .firmware", "must start with an alphanumeric character",
         "the package com.example.hostile has a Depends field that cannot be read: \".firmware\" "
         "names no package: must start with an alphanumeric character"},
        {"version", "1.0-", "revision number is empty",
         pkg + "'Version' field value '1.0-': revision number is empty"},
        {"version", "a1.0", "version number does not start with digit",
         pkg + "'Version' field value 'a1.0': version number does not start with digit"},
        {"version", "1.0 beta", "version string has embedded spaces",
         pkg + "'Version' field value '1.0 beta': version string has embedded spaces"},
        {"version", ":1.0", "epoch in version is empty",
         pkg + "'Version' field value ':1.0': epoch in version is empty"},
        {"version", "1:", "nothing after colon in version number",
         pkg + "'Version' field value '1:': nothing after colon in version number"},
        {"version", "-1:1.0", "epoch in version is negative",
         pkg + "'Version' field value '-1:1.0': epoch in version is negative"},
        {"version", "99999999999:1", "epoch in version is too big",
         pkg + "'Version' field value '99999999999:1': epoch in version is too big"},
        {"version", "2147483647:1", "", ""},
        {"version", "1.0_1", "invalid character in version number",
         pkg + "'Version' field value '1.0_1': invalid character in version number"},
        {"version", "1.0-a_b", "invalid character in revision number",
         pkg + "'Version' field value '1.0-a_b': invalid character in revision number"},
        {"version", "1:2:3", "", ""},
        // Entries that cannot be laid, all or nothing.
        {"newline-name", "", "newline not allowed in archive object name",
         "newline not allowed in archive object name './Library/a\n/Library/b'"},
        {"file-then-folder", "", "unable to install new version of '/Library/Test'",
         "package entry /Library/Test is both a file and a folder"},
        {"long-path", "", "unable to stat",
         "package entry /Library/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/"
         "n/n/n/n/n... has a path longer than 4095 bytes"},
        {"deep-tree", "200", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostileCase + " " + c.argument);
        const fs::path deb = hostile(c.hostileCase, c.argument);
        const DpkgVerdict dpkg = dpkgVerdict(deb);
        EXPECT_EQ(dpkg.installed, c.dpkgSays.empty()) << dpkg.said;
        EXPECT_THAT(dpkg.said, testing::HasSubstr(c.dpkgSays));
        const auto before = snapshotOf(root);
        EXPECT_EQ(installRefusal(deb, "8.4"), c.refusal);
        if (!c.refusal.empty()) {
            EXPECT_EQ(snapshotOf(root), before);
            continue;
        }
        if (c.hostileCase != "deep-tree") {
            EXPECT_EQ(snapshotOf(root)["Library/Test/file"], "file laid");
        }
        EXPECT_FALSE(fs::exists(root / "Second"));
        EXPECT_FALSE(fs::exists(root / ".ferrowick/staging"));
        fs::remove_all(root / "Library");
        fs::remove_all(root / "d");
    }
}

// A file of the package where the root holds a folder, or below a file of the root, is refused
// before anything is laid.
TEST_F(PackageInstall, APackageThatTheRootCannotTakeLaysNothing) {
    fs::create_directories(root / "Library");
    std::ofstream(root / "Library/Test") << "a file of the root";
    const auto before = snapshotOf(root);
    EXPECT_EQ(installRefusal(hostile("data", ".gz"), "8.4"),
              "cannot install /Library/Test: the device root holds a file there");
    EXPECT_EQ(snapshotOf(root), before);
}

// A bomb (a small package that inflates far) is refused once it passes the budget, and dpkg-deb
// itself reads it as a sound archive.
TEST_F(PackageInstall, ACompressionBombIsRefusedAtItsBudget) {
    const fs::path deb = hostile("bomb", "200");
    EXPECT_LT(fs::file_size(deb), 1u << 20);
    EXPECT_EQ(shell("dpkg-deb --contents '" + deb.string() + "'"), 0);
    EXPECT_EQ(installRefusal(deb, "8.4"), "member data.tar.gz inflates to more than 160 MiB");
    EXPECT_FALSE(fs::exists(root / "Library/Test"));
}

// A tree deeper than the old removal's limit installs, and the device's root removes it whole.
TEST_F(PackageInstall, ADeepTreeInstallsAndIsRemovedWhole) {
    ASSERT_EQ(installRefusal(hostile("deep-tree", "200"), "8.4"), "");
    device::fileSystem().removeAll("/");
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_EQ(
        installRefusal(hostile("deep-tree", "300"), "8.4"),
        "package entry /d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/"
        "d/d/d/d/d... lies deeper than 256 folders");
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
