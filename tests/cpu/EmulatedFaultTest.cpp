// A library of the phone build that faults stops SpringBoard as a crash does, and the report
// names the instruction's place in the file and the last import it called; one that imports a
// symbol the platform lacks crashes it at the import's first call, with dyld's reason.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/cpu/PlantedLibrary.h"

namespace {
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

}  // namespace
