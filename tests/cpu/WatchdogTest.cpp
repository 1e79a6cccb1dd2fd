// Every entry into emulated code runs under the watchdog's instruction budget: an initialiser
// that runs exactly the budget returns, one that runs one instruction more is killed as the
// phone's watchdog kills a hung main thread, with 0x8badf00d in SpringBoard's crash report.
#include <gtest/gtest.h>

#include <string>

#include "device/machine/Cpu.h"
#include "tests/cpu/PlantedLibrary.h"

namespace {

// The initialiser in instructions: three to load the count, PAD nops, ITERATIONS turns of a
// 32-instruction loop, and the ret.
const char* const kLoopSource = R"(
#define TEXT(x) #x
#define VALUE(x) TEXT(x)
__attribute__((constructor, naked)) static void start() {
    asm volatile(
        "movz x0, #" VALUE(LOW) "\n"
        "movk x0, #" VALUE(MIDDLE) ", lsl #16\n"
        "movk x0, #" VALUE(HIGH) ", lsl #32\n"
        ".rept " VALUE(PAD) "\n nop\n .endr\n"
        "1:\n"
        ".rept 30\n add x1, x1, #1\n .endr\n"
        "subs x0, x0, #1\n"
        "b.ne 1b\n"
        "ret\n");
}
)";

constexpr std::uint64_t kLoop = 32, kFixed = 3 + 1;

class WatchdogTest : public cpu_tests::PlantedLibraryTest {
  protected:
    // Plants an initialiser that runs exactly `instructions`.
    void plantRunning(std::uint64_t instructions) {
        const std::uint64_t iterations = (instructions - kFixed) / kLoop;
        const std::uint64_t pad = instructions - kFixed - iterations * kLoop;
        plant(kLoopSource,
              "-DLOW=" + std::to_string(iterations & 0xffff) +
                  " -DMIDDLE=" + std::to_string((iterations >> 16) & 0xffff) + " -DHIGH=" +
                  std::to_string((iterations >> 32) & 0xffff) + " -DPAD=" + std::to_string(pad),
              {});
    }
    bool plantedLoaded() const {
        for (const device::TraceEvent& event : events("library-loaded"))
            if (event.fields.value("path", "") == cpu_tests::kPlanted) return true;
        return false;
    }
};

TEST_F(WatchdogTest, AnEntryThatRunsTheWholeBudgetReturns) {
    plantRunning(device::machine::kInstructionBudget);
    bootSwitcher();
    EXPECT_EQ(crashReport(), "");
    EXPECT_TRUE(plantedLoaded());
}

TEST_F(WatchdogTest, OneInstructionOverTheBudgetIsTheWatchdogsKill) {
    plantRunning(device::machine::kInstructionBudget + 1);
    bootSwitcher();
    const std::string report = crashReport();
    EXPECT_EQ(report.rfind("EXC_CRASH (SIGKILL): exception code 0x8badf00d", 0), 0u) << report;
    EXPECT_NE(report.find("Planted.dylib`__ZL5startv"), std::string::npos) << report;
}

}  // namespace
