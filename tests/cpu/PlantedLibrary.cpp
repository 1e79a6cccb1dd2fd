#include "tests/cpu/PlantedLibrary.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/phone/Command.h"

namespace testing_support {
namespace fs = std::filesystem;

namespace {

bool runs(const std::string& command) {
    const phone_tests::CommandResult result = phone_tests::run(command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return result.status == 0;
}

}  // namespace

bool plantPhoneLibrary(const fs::path& root, const std::string& name, const std::string& source) {
    const fs::path build = root.parent_path() / (".planted-" + name);
    const fs::path folder = root / "Library/MobileSubstrate/DynamicLibraries";
    const std::string installName = "/Library/MobileSubstrate/DynamicLibraries/" + name + ".dylib";
    fs::create_directories(build);
    fs::create_directories(folder);
    std::ofstream(build / "source.cpp") << source;
    const std::string stubs = std::string(PHONE_STUBS) + "/";
    if (!runs(std::string(PHONE_COMPILE) + " -c " + (build / "source.cpp").string() + " -o " +
              (build / "source.o").string()) ||
        !runs(std::string(PHONE_LINK) + " -adhoc_codesign -install_name " + installName + " " +
              (build / "source.o").string() + " " + stubs + "libobjc.tbd " + stubs +
              "CoreFoundation.tbd " + stubs + "libSystem.tbd -o " + (build / "linked").string()) ||
        !runs(std::string(PHONE_SIGNER) + " --identifier com.example." + name + " " +
              (build / "linked").string() + " " + (folder / (name + ".dylib")).string()))
        return false;
    std::ofstream(folder / (name + ".plist"))
        << "<plist><dict><key>Filter</key><dict><key>Bundles</key><array>"
           "<string>com.apple.springboard</string></array></dict></dict></plist>";
    return true;
}

}  // namespace testing_support
