// A device of the phone build: --build phone reaches it from the command line, and the loader
// judges each Mach-O file in the root by dyld's rules, so that a copy of the shipped extension
// with a fault planted in it is skipped with dyld's reason in the trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "device/package/DebianPackage.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/MachOPlanting.h"
#include "tests/support/SimProcess.h"

namespace {
using namespace testing_support;

constexpr const char* kFolder = "/Library/MobileSubstrate/DynamicLibraries/";

// The shipped extension and its filter, as the package holds them.
std::map<std::string, std::string> packagedExtension(const std::filesystem::path& deb) {
    const auto bytes = fileBytes(deb);
    std::map<std::string, std::string> files;
    for (const auto& entry : device::readDebianPackage(bytes).entries)
        if (entry.path.starts_with(kFolder))
            files[entry.path.substr(std::string(kFolder).size())] = entry.bytes;
    return files;
}

class PhoneDevice : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        profile.build = device::Build::forPhone;
    }
};

TEST_F(PhoneDevice, ACopyWithAPlantedFaultIsSkippedWithDyldsReason) {
    const auto shipped = packagedExtension(profile.artifacts.package);
    ASSERT_TRUE(shipped.contains("Ferrowick.dylib") && shipped.contains("Ferrowick.plist"));
    // The device runs the arm64 slice: each fault is planted in it, taken out as a thin file.
    const std::vector<std::uint8_t> extension =
        arm64Slice({shipped.at("Ferrowick.dylib").begin(), shipped.at("Ferrowick.dylib").end()});
    struct Plant {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> plant;
        std::string reason;
    };
    // dlopen's words, with the substrate's RTLD_LAZY, around what dyld found while mapping the
    // file or linking it.
    const auto mapping = [](const std::string& name, const std::string& reason) {
        const std::string path = kFolder + name + ".dylib";
        return "dlopen(" + path + ", 1): no suitable image found.  Did find:\n\t" + path + ": " +
               reason;
    };
    const std::vector<Plant> plants = {
        {"Sha256", [](auto& b) { b[codeDirectoryAt(b) + 37] = 2; },
         mapping("Sha256",
                 std::string("code signature invalid for '") + kFolder + "Sha256.dylib'\n")},
        {"OldSubstrate",
         [](auto& b) {
             putLittle32(b, loadCommandAt(b, 0xc, "CydiaSubstrate") + 20, 1u << 16);
             resealPages(b);
         },
         std::string("dlopen(") + kFolder +
             "OldSubstrate.dylib, 1): Library not loaded: "
             "/Library/Frameworks/CydiaSubstrate.framework/CydiaSubstrate\n  Referenced from: " +
             kFolder +
             "OldSubstrate.dylib\n  Reason: Incompatible library version: OldSubstrate.dylib "
             "requires version 1.0.0 or later, but CydiaSubstrate provides version 0.0.0"},
        {"ChainedFixups",
         [](auto& b) {
             putLittle32(b, loadCommandAt(b, 0x1b), 0x80000034);
             resealPages(b);
         },
         mapping("ChainedFixups",
                 "cannot load 'ChainedFixups.dylib' because it was built for OS version 7.0 "
                 "(load command 0x80000034 is unknown)")},
    };
    for (const auto& p : plants) {
        auto bytes = extension;
        p.plant(bytes);
        writeDeviceFile(kFolder + std::string(p.name) + ".dylib",
                        std::string(bytes.begin(), bytes.end()));
        writeDeviceFile(kFolder + std::string(p.name) + ".plist", shipped.at("Ferrowick.plist"));
    }
    bootSwitcher();
    std::map<std::string, std::string> reasons;
    for (const auto& event : events("library-skipped"))
        reasons[event.fields["path"]] = event.fields["reason"];
    for (const auto& p : plants)
        EXPECT_EQ(reasons[kFolder + std::string(p.name) + ".dylib"], p.reason) << p.name;
    for (const auto& event : events("library-loaded"))
        EXPECT_EQ(event.fields["build"], "phone") << event.fields["path"];
}

TEST(PhoneBuildOption, RunTakesLinuxOrPhoneAndRefusesAnyOtherBuild) {
    const std::string scenario = "device ios 8.4\n";
    const SimResult onLinux = runSim({"run", "--build", "linux", "-"}, scenario);
    EXPECT_EQ(onLinux.code, 0) << onLinux.err;
    EXPECT_NE(onLinux.out.find(
                  "library-loaded  path=/Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib  "
                  "build=linux"),
              std::string::npos)
        << onLinux.out;
    // The phone build installs from the package: its files pass the loader's rules, so what the
    // trace says of the extension is no refusal of the file.
    const SimResult onPhone = runSim({"run", "--build", "phone", "-"}, scenario);
    EXPECT_EQ(onPhone.code, 0) << onPhone.err;
    EXPECT_EQ(onPhone.out.find("build=linux"), std::string::npos) << onPhone.out;
    for (const char* refusal :
         {"code signature invalid", "Incompatible library version", "is unknown", "dlopen("})
        EXPECT_EQ(onPhone.out.find(refusal), std::string::npos) << onPhone.out;
    const SimResult other = runSim({"run", "--build", "ios", "-"}, scenario);
    EXPECT_EQ(other.code, 2);
    EXPECT_NE(other.err.find("--build"), std::string::npos) << other.err;
}

// A build tree whose package was never made: the simulator names the file that `make package`
// writes, and exits 2, as for any missing input.
TEST(PhoneBuildOption, AMissingPackageIsNamedWhereMakePackageWritesIt) {
    namespace fs = std::filesystem;
    const fs::path tree =
        fs::temp_directory_path() / ("ferrowick-tree-" + std::to_string(getpid()));
    const fs::path built = fs::path(FERROWICK_SIM_PATH).parent_path().parent_path();
    fs::create_directories(tree / "bin");
    fs::copy_file(FERROWICK_SIM_PATH, tree / "bin/ferrowick-sim");
    for (const char* shared : {"lib", "share"})
        fs::create_directory_symlink(built / shared, tree / shared);
    std::ofstream(tree / "CMakeCache.txt") << "# a build tree\n";
    const SimResult run =
        runSim({"run", "--build", "phone", "-"}, "device ios 8.4\n", tree / "bin/ferrowick-sim");
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_NE(run.err.find("stdin: no package " +
                           (tree / "ferrowick_" FERROWICK_VERSION "_iphoneos-arm.deb").string() +
                           ": the phone build makes it (make package)"),
              std::string::npos)
        << run.err;
    fs::remove_all(tree);
}

}  // namespace
