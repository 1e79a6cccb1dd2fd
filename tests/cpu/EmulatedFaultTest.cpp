// A library of the phone build that faults stops SpringBoard as a crash does, and the report
// names the instruction's place in the file and the last import it called; one that imports a
// symbol the platform lacks crashes it at the import's first call, with dyld's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device/system/RunLoop.h"
#include "tests/cpu/PlantedLibrary.h"
#include "tests/phone/Command.h"
#include "tools/sim/Artifacts.h"

namespace {
namespace fs = std::filesystem;
using cpu_tests::kPlanted;

// Each fault as the library's initialiser meets it, after one call of notify_post.
const char* const kPlantedSource = R"(
extern "C" unsigned notify_post(const char*);
extern "C" void frobnicate();
extern "C" __attribute__((visibility("default"), noinline)) void plantedFault() {
    notify_post("planted");
#if FAULT == 1 || FAULT == 5
    *reinterpret_cast<volatile int*>(0x10) = 1;
#elif FAULT == 2
    asm volatile(".inst 0x00000000");
#elif FAULT == 3
    asm volatile("sub sp, sp, #8\n bl _notify_post\n add sp, sp, #8" ::: "x0", "x1", "x2", "x3",
                 "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15",
                 "x16", "x17", "x30", "memory");
#elif FAULT == 4
    frobnicate();
#endif
}
#if FAULT == 5
// The fault two calls deep: the device's dispatch_once_f calls back into the emulated code.
extern "C" void dispatch_once_f(long*, void*, void (*)(void*));
static long once = 0;
static void runFault(void*) { plantedFault(); }
__attribute__((constructor)) static void start() { dispatch_once_f(&once, nullptr, runFault); }
#else
__attribute__((constructor)) static void start() { plantedFault(); }
#endif
)";

// libSystem as the stubs give it, with one function more that the platform does not have.
const char* const kWiderSystem = R"(--- !tapi-tbd
tbd-version:     4
targets:         [ arm64-ios ]
install-name:    '/usr/lib/libSystem.B.dylib'
current-version: 1
compatibility-version: 1
exports:
  - targets:         [ arm64-ios ]
    symbols:         [ _notify_post, _dispatch_once_f, _frobnicate, dyld_stub_binder ]
...
)";

class EmulatedFaultTest : public cpu_tests::PlantedLibraryTest {
  protected:
    static void expectRuns(const std::string& command) {
        const phone_tests::CommandResult result = phone_tests::run(command);
        ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
    }

    // The planted library with FAULT = `fault`, linked against libSystem with one more symbol.
    void plant(int fault) {
        const std::string wider = (root / "libSystem.tbd").string();
        std::ofstream(wider) << kWiderSystem;
        PlantedLibraryTest::plant(kPlantedSource, "-DFAULT=" + std::to_string(fault), {wider});
    }
};

struct FaultCase {
    const char* name;
    int fault;
    const char* kind;
};

class EmulatedFaultKindTest : public EmulatedFaultTest,
                              public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EmulatedFaultKindTest, StopsSpringBoardNamingThePlaceAndTheLastImport) {
    plant(GetParam().fault);
    bootSwitcher();
    const std::string report = crashReport();
    EXPECT_NE(report.find(GetParam().kind), std::string::npos) << report;
    EXPECT_NE(report.find("Planted.dylib`_plantedFault + 0x"), std::string::npos) << report;
    EXPECT_NE(report.find("last import called: notify_post"), std::string::npos) << report;
    EXPECT_TRUE(events("library-loaded").size() <= 1);  // the extension, before the planted one
    // The substrate's handler caught it: SpringBoard is to start again in safe mode.
    const std::optional<device::SpringBoardRestart>& restart = device::runLoop().restartDue();
    ASSERT_TRUE(restart.has_value());
    EXPECT_TRUE(restart->safeMode);
    EXPECT_EQ(restart->reason, report);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EmulatedFaultKindTest,
    ::testing::Values(
        FaultCase{"UnmappedWrite", 1, "EXC_BAD_ACCESS: access to unmapped memory (0x10)"},
        FaultCase{"UndefinedInstruction", 2, "EXC_BAD_INSTRUCTION: undefined instruction"},
        FaultCase{"MisalignedStack", 3, "EXC_BAD_ACCESS: misaligned stack at a call"},
        FaultCase{"InACallback", 5, "EXC_BAD_ACCESS: access to unmapped memory (0x10)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The substrate opens its libraries with RTLD_LAZY: a lazy import that the platform lacks is
// found at its first call, where dyld halts SpringBoard.
TEST_F(EmulatedFaultTest, AnImportThePlatformLacksCrashesAtItsFirstCall) {
    plant(4);
    bootSwitcher();
    EXPECT_EQ(crashReport(),
              "dyld: lazy symbol binding failed: Symbol not found: _frobnicate\n  Referenced "
              "from: " +
                  std::string(kPlanted) + "\n  Expected in: /usr/lib/libSystem.B.dylib\n");
    bool loaded = false;
    for (const device::TraceEvent& event : events("library-skipped"))
        EXPECT_NE(event.fields.value("path", ""), std::string(kPlanted));
    for (const device::TraceEvent& event : events("library-loaded"))
        loaded = loaded || event.fields.value("path", "") == std::string(kPlanted);
    EXPECT_FALSE(loaded);  // the crash came inside its initialiser, before the load finished
}

// A developer's view of a faulty package: installed, its library crashes SpringBoard as it loads,
// and the substrate restarts SpringBoard in safe mode; a respring loads it again, and it crashes
// again.
TEST_F(EmulatedFaultTest, APlantedPackageSendsSpringBoardIntoSafeModeAfterEachRespring) {
    const fs::path package = sim::builtArtifacts().package;
    const fs::path tree = root / "faulty";
    const fs::path faulty = root / "faulty.deb";
    expectRuns("dpkg-deb -R " + package.string() + " " + tree.string());
    // The planted library and its filter, moved from the root into the copy.
    plant(1);
    const fs::path libraries = fs::path(kPlanted).parent_path().relative_path();
    for (const char* file : {"Planted.dylib", "Planted.plist"})
        fs::rename(root / libraries / file, tree / libraries / file);
    expectRuns("dpkg-deb --root-owner-group -b " + tree.string() + " " + faulty.string() +
               " >/dev/null");
    std::ofstream(root / "faulty.scn")
        << "package install " << faulty << "\nexpect safe-mode\nrespring\nexpect safe-mode\n";
    const phone_tests::CommandResult played = phone_tests::run(
        std::string(FERROWICK_SIM_PATH) + " run --build phone " + (root / "faulty.scn").string());
    ASSERT_EQ(played.status, 0) << played.output;
    std::vector<std::string> restarts;
    for (const std::string& line : phone_tests::lines(played.output)) {
        if (line.find("springboard-restarted") != std::string::npos)
            restarts.push_back(line.substr(line.find("safe-mode=")));
    }
    // Each respring (the install's and the line's) is followed by the crash's restart in safe mode.
    const std::string respring = "safe-mode=false  reason=respring";
    const std::string crash = "safe-mode=true  reason=\"EXC_BAD_ACCESS: access to unmapped memory";
    ASSERT_EQ(restarts.size(), 4u) << played.output;
    for (std::size_t i = 0; i < restarts.size(); ++i)
        EXPECT_EQ(restarts[i].rfind(i % 2 == 0 ? respring : crash, 0), 0u) << restarts[i];
}

}  // namespace
