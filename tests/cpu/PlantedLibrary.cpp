#include "tests/cpu/PlantedLibrary.h"

#include <filesystem>
#include <fstream>

#include "tests/phone/Command.h"

namespace cpu_tests {

namespace {
namespace fs = std::filesystem;

void expectRuns(const std::string& command) {
    const phone_tests::CommandResult result = phone_tests::run(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

}  // namespace

std::string PlantedLibraryTest::platformStub(const std::string& name) {
    return std::string(PHONE_STUBS) + "/" + name + ".tbd";
}

void PlantedLibraryTest::plant(const std::string& source, const std::string& defines,
                               const std::vector<std::string>& libraries) {
    profile.build = device::Build::forPhone;
    const fs::path folder = root / ".planted";
    fs::create_directories(folder);
    std::ofstream(folder / "Planted.cpp") << source;
    const std::string object = (folder / "Planted.o").string();
    const std::string linked = (folder / "Planted.linked").string();
    expectRuns(std::string(PHONE_COMPILE) + " " + defines + " -c " +
               (folder / "Planted.cpp").string() + " -o " + object);
    std::string link =
        std::string(PHONE_LINK) + " -adhoc_codesign -install_name " + kPlanted + " " + object;
    for (const std::string& library : libraries) link += " " + library;
    expectRuns(link + " -o " + linked);
    fs::create_directories(hostPath(kPlanted).parent_path());
    expectRuns(std::string(PHONE_SIGNER) + " --identifier com.example.planted " + linked + " " +
               hostPath(kPlanted).string());
    writeDeviceFile("/Library/MobileSubstrate/DynamicLibraries/Planted.plist",
                    "<plist><dict><key>Filter</key><dict><key>Bundles</key><array>"
                    "<string>com.apple.springboard</string></array></dict></dict></plist>");
}

std::string PlantedLibraryTest::crashReport() const {
    std::vector<device::TraceEvent> crashes = events("springboard-crashed");
    return crashes.empty() ? "" : crashes[0].fields.value("reason", "");
}

}  // namespace cpu_tests
