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

std::string platformStub(const std::string& name) {
    return std::string(PHONE_STUBS) + "/" + name + ".tbd";
}

void buildPlanted(const fs::path& scratch, const std::string& source, const std::string& defines,
                  const std::vector<std::string>& libraries, const std::string& installName,
                  const fs::path& output) {
    fs::create_directories(scratch);
    std::ofstream(scratch / "Planted.cpp") << source;
    const std::string object = (scratch / "Planted.o").string();
    const std::string linked = (scratch / "Planted.linked").string();
    expectRuns(std::string(PHONE_COMPILE) + " " + defines + " -c " +
               (scratch / "Planted.cpp").string() + " -o " + object);
    std::string link =
        std::string(PHONE_LINK) + " -adhoc_codesign -install_name " + installName + " " + object;
    for (const std::string& library : libraries) link += " " + library;
    expectRuns(link + " -o " + linked);
    fs::create_directories(output.parent_path());
    expectRuns(std::string(PHONE_SIGNER) + " --identifier com.example.planted " + linked + " " +
               output.string());
}

void PlantedLibraryTest::plant(const std::string& source, const std::string& defines,
                               const std::vector<std::string>& libraries) {
    profile.build = device::Build::forPhone;
    buildPlanted(root / ".planted", source, defines, libraries, kPlanted, hostPath(kPlanted));
    writeDeviceFile("/Library/MobileSubstrate/DynamicLibraries/Planted.plist", kSpringBoardFilter);
}

std::string PlantedLibraryTest::crashReport() const {
    std::vector<device::TraceEvent> crashes = events("springboard-crashed");
    return crashes.empty() ? "" : crashes[0].fields.value("reason", "");
}

}  // namespace cpu_tests
