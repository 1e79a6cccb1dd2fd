// On a 32-bit device the machine runs the package's armv7 slice, and a fault there stops
// SpringBoard as on arm64: the kind the ARM core raised, the instruction's place in the file and
// the last import called; the slice reaches no host object but through its handles' ivars, and
// cannot write the trap pages. Each fault is planted at the start of the settings reader that the
// extension runs while it starts, in a copy of the package signed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device/machine/MachOFile.h"
#include "device/system/RunLoop.h"
#include "tests/phone/Command.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/MachOPlanting.h"
#include "tools/sim/Artifacts.h"

namespace {
namespace fs = std::filesystem;
using device::machine::readMachO;

constexpr const char* kLibrary = "Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib";
constexpr const char* kReader =
    "__ZN9ferrowick19loadPrefsFromDomainEP22__CFNotificationCenterPvP11objc_objectPKvS4_";
constexpr std::uint32_t kArmCpuType = 12;

void expectRuns(const std::string& command) {
    const phone_tests::CommandResult result = phone_tests::run(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// Where the armv7 slice starts in the fat file.
std::size_t armSliceAt(const std::vector<std::uint8_t>& fat) {
    const std::uint32_t count = testing_support::big32(fat, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (testing_support::big32(fat, 8 + 20 * i) == kArmCpuType)
            return testing_support::big32(fat, 8 + 20 * i + 8);
    }
    ADD_FAILURE() << "no armv7 slice";
    return 0;
}

// The file offset of `symbol` in the armv7 slice of `fat`.
std::size_t offsetOf(const std::vector<std::uint8_t>& fat, const std::string& symbol) {
    const auto file =
        readMachO(fat, {device::CpuKind::armv7, device::machine::DyldRelease::iOS8, {}});
    for (const auto& [address, name] : file.symbols) {
        if (name != symbol) continue;
        for (const auto& segment : file.segments) {
            if (address >= segment.vmAddress && address < segment.vmAddress + segment.fileSize)
                return armSliceAt(fat) + segment.fileOffset + (address - segment.vmAddress);
        }
    }
    ADD_FAILURE() << symbol << " is not in the armv7 slice";
    return 0;
}

struct Planted {
    const char* name;
    std::vector<std::uint32_t> instructions;  // laid over the reader's first ones
    const char* report;
    const char* place;
    const char* lastImport;
    bool safeMode = true;  // whether the substrate's handler caught it (a SIGKILL it cannot)
};

class Arm32FaultTest : public testing_support::DeviceTest,
                       public ::testing::WithParamInterface<Planted> {
  protected:
    // A copy of the package whose armv7 slice starts the reader with `instructions`.
    fs::path plantedPackage(const std::vector<std::uint32_t>& instructions) {
        const fs::path tree = root / "planted";
        expectRuns("dpkg-deb -R " + sim::builtArtifacts().package.string() + " " + tree.string());
        const fs::path library = tree / kLibrary;
        std::vector<std::uint8_t> bytes = testing_support::fileBytes(library);
        const std::size_t at = offsetOf(bytes, kReader);
        for (std::size_t i = 0; i < instructions.size(); ++i)
            testing_support::putLittle32(bytes, at + 4 * i, instructions[i]);
        std::ofstream(library.string() + ".unsigned", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        expectRuns(std::string(PHONE_SIGNER) + " --identifier com.quorvale.ferrowick " +
                   library.string() + ".unsigned " + library.string());
        fs::remove(library.string() + ".unsigned");
        const fs::path package = root / "planted.deb";
        expectRuns("dpkg-deb --root-owner-group -b " + tree.string() + " " + package.string() +
                   " >/dev/null");
        return package;
    }

    std::string crashReport() const {
        std::vector<device::TraceEvent> crashes = events("springboard-crashed");
        return crashes.empty() ? "" : crashes[0].fields.value("reason", "");
    }
};

TEST_P(Arm32FaultTest, StopsSpringBoardNamingTheKindThePlaceAndTheLastImport) {
    profile.build = device::Build::forPhone;
    profile.cpu = device::CpuKind::armv7s;
    profile.artifacts.package = plantedPackage(GetParam().instructions);
    bootSwitcher();
    const std::string report = crashReport();
    EXPECT_EQ(report.rfind(GetParam().report, 0), 0u) << report;
    EXPECT_NE(report.find(std::string(" in Ferrowick.dylib`") + kReader + GetParam().place),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(std::string("last import called: ") + GetParam().lastImport),
              std::string::npos)
        << report;
    const std::optional<device::SpringBoardRestart>& restart = device::runLoop().restartDue();
    EXPECT_EQ(restart.has_value() && restart->safeMode, GetParam().safeMode);
}

// ARM encodings: bkpt #0; udf; mov r0, #16 and str r0, [r0] (a data fault's place is its block's
// start, as Unicorn reports it); sub sp, sp, #2, which the
// reader's first call meets (its sel_registerName is the import before). The extension observes
// the settings' notification just before it reads them.
constexpr const char* kObserving = "CFNotificationCenterAddObserver";
INSTANTIATE_TEST_SUITE_P(
    Faults, Arm32FaultTest,
    ::testing::Values(
        Planted{
            "Breakpoint", {0xe1200070}, "EXC_BREAKPOINT: bkpt instruction", " + 0x0,", kObserving},
        Planted{"UndefinedInstruction",
                {0xe7f000f0},
                "EXC_BAD_INSTRUCTION: undefined instruction",
                " + 0x0,",
                kObserving},
        Planted{"UnmappedWrite",
                {0xe3a00010, 0xe5800000},
                "EXC_BAD_ACCESS: access to unmapped memory (0x10)",
                " + 0x",
                kObserving},
        Planted{"MisalignedStack",
                {0xe24dd002},
                "EXC_BAD_ACCESS: misaligned stack at a call",
                " + 0x",
                "sel_registerName"},
        // mov r0, #0x80000000 (the first handle) and ldr r1, [r0]: the isa is no ivar.
        Planted{"ReadsThroughAHandle",
                {0xe3a00102, 0xe5901000},
                "EXC_BAD_ACCESS: read through an object handle outside its instance variables "
                "(0x80000000)",
                " + 0x",
                kObserving},
        // mov r0, #0x100000 (the first trap page) and str r0, [r0].
        Planted{"WritesATrapPage",
                {0xe3a00601, 0xe5800000},
                "EXC_BAD_ACCESS: write to read-only memory (0x100000)",
                " + 0x",
                kObserving},
        // b . : an endless loop is the watchdog's kill, which the substrate cannot catch.
        Planted{"Hangs",
                {0xeafffffe},
                "EXC_CRASH (SIGKILL): exception code 0x8badf00d: the watchdog ended the main "
                "thread after 268435456 instructions",
                " + 0x0,",
                kObserving,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
