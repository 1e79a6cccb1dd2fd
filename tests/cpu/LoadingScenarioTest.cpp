// The scenarios of tests/cpu/loading, each run by the simulator on a phone-build root that also
// holds a planted copy of the extension: SpringBoard crashes at the scenario's line where a phone
// would crash it, with the phone's reason. A crash that the substrate's handler catches restarts
// SpringBoard in safe mode and the scenario goes on; the kernel's kill stops it, and the run
// fails at that line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/MachOPlanting.h"
#include "tests/support/SimProcess.h"

namespace {
namespace fs = std::filesystem;
using namespace testing_support;

const std::string kFolder = "Library/MobileSubstrate/DynamicLibraries/";

struct LoadingScenario {
    const char* file;
    std::function<void(std::vector<std::uint8_t>&)> plant;
    int line;            // the scenario's line at which SpringBoard crashes
    const char* reason;  // how its reason starts, as the readable trace prints it
    bool safeMode;       // whether the substrate then restarts SpringBoard in safe mode
};

class LoadingScenarioTest : public ::testing::TestWithParam<LoadingScenario> {
  protected:
    void TearDown() override { fs::remove_all(root); }
    fs::path root =
        fs::path(::testing::TempDir()) /
        ("loading-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         GetParam().file);
};

TEST_P(LoadingScenarioTest, SpringBoardCrashesWhereAPhoneWould) {
    fs::remove_all(root);
    const SimResult made =
        runSim({"run", "--build", "phone", "--root", root.string(), "-"}, "device ios 8.4\n");
    ASSERT_EQ(made.code, 0) << made.err;
    auto bytes = fileBytes(PHONE_ARM64_EXTENSION);
    GetParam().plant(bytes);
    std::ofstream(root / kFolder / "Planted.dylib", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::copy_file(root / kFolder / "Ferrowick.plist", root / kFolder / "Planted.plist");

    const std::string scenario =
        std::string(FERROWICK_SOURCE_DIR) + "/tests/cpu/loading/" + GetParam().file;
    const SimResult run = runSim({"run", "--build", "phone", "--root", root.string(), scenario});
    EXPECT_NE(run.out.find(std::string("springboard-crashed  reason=\"") + GetParam().reason),
              std::string::npos)
        << run.out;
    if (GetParam().safeMode) {
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("springboard-restarted  safe-mode=true  reason=\"") +
                               GetParam().reason),
                  std::string::npos)
            << run.out;
        return;
    }
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("springboard-restarted"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(std::string(GetParam().file) + ":" + std::to_string(GetParam().line) +
                           ": expectation failed: expected SpringBoard to keep running"),
              std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, LoadingScenarioTest,
    ::testing::Values(LoadingScenario{"tainted-page.scn",
                                      [](auto& b) { spoilPageHash(b, 0x6000 / 4096); }, 6,
                                      "CODE SIGNING: cs_invalid_page(0x", false},
                      LoadingScenario{"lazy-import.scn",
                                      [](auto& b) {
                                          renameImport(b, BindTable::lazy, "_objc_getClass",
                                                       "_objc_getClasz");
                                          resealPages(b);
                                      },
                                      5,
                                      "dyld: lazy symbol binding failed: Symbol not found: "
                                      "_objc_getClasz\\n  Referenced from: "
                                      "/Library/MobileSubstrate/DynamicLibraries/Planted.dylib\\n",
                                      true}),
    [](const auto& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        std::erase(name, '-');
        return name;
    });

}  // namespace
