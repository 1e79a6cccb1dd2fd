// The loader's rules on the shipped files, their arm64 and armv7 slices: each passes, and each
// fault planted in a copy is refused with the reason dyld gives. A fault planted outside the code
// signature is planted in a copy whose page hashes are computed afresh here (with OpenSSL, not the
// signer), so that the rule under test is the one that refuses it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "device/machine/LoaderRules.h"
#include "tests/support/MachOPlanting.h"

namespace {

using namespace device::machine;
using testing_support::codeDirectoryAt;
using testing_support::loadCommandAt;
using testing_support::putLittle32;
using testing_support::resealPages;
using testing_support::signatureBlobAt;

constexpr const char* kExtensionPath = "/Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib";

// The refusal of the file on `dyld`, or "" with the page verdicts when it loads.
struct Judgement {
    std::string refusal;
    PageVerdicts pages;
};

Judgement judge(const std::vector<std::uint8_t>& bytes, DyldRelease dyld = DyldRelease::iOS8,
                device::CpuKind cpu = device::CpuKind::arm64) {
    try {
        return {"", checkLoaderRules(readMachO(bytes, {cpu, dyld, kExtensionPath}), kExtensionPath,
                                     platformLibraries(), dyld)};
    } catch (const LoadRefused& refused) {
        return {refused.what(), {}};
    }
}

std::string refusal(const std::vector<std::uint8_t>& bytes, DyldRelease dyld = DyldRelease::iOS8,
                    device::CpuKind cpu = device::CpuKind::arm64) {
    return judge(bytes, dyld, cpu).refusal;
}

std::uint32_t pagesOf(const std::vector<std::uint8_t>& bytes,
                      device::CpuKind cpu = device::CpuKind::arm64) {
    return (readMachO(bytes, {cpu, DyldRelease::iOS8, kExtensionPath}).signatureOffset + 4095) /
           4096;
}

// The armv7 slice of a shipped fat file, as a thin file of its own.
std::vector<std::uint8_t> armv7Slice(const char* path) {
    return readMachO(testing_support::fileBytes(path),
                     {device::CpuKind::armv7, DyldRelease::iOS8, path})
        .bytes;
}

TEST(LoaderRules, BothShippedFilesPassWithEveryPageHashed) {
    for (const char* path : {PHONE_ARM64_EXTENSION, PHONE_ARM64_SWITCH}) {
        const auto bytes = testing_support::fileBytes(path);
        const Judgement judged = judge(bytes);
        EXPECT_EQ(judged.refusal, "") << path;
        EXPECT_TRUE(judged.pages.tainted.empty()) << path;
        EXPECT_EQ(judged.pages.hashedPages, pagesOf(bytes)) << path;
    }
}

// The armv7 slices pass on both releases, each signed in its own 4 KiB pages, though their
// segments lie 4 KiB apart: iOS 8's dyld places a 32-bit image in 4 KiB pages.
TEST(LoaderRules, BothArmv7SlicesPassWithEveryPageHashed) {
    for (const char* path : {PHONE_EXTENSION, PHONE_SWITCH}) {
        const auto slice = armv7Slice(path);
        const std::uint32_t pages = pagesOf(slice, device::CpuKind::armv7);
        for (DyldRelease dyld : {DyldRelease::iOS7, DyldRelease::iOS8}) {
            const Judgement judged = judge(slice, dyld, device::CpuKind::armv7);
            EXPECT_EQ(judged.refusal, "") << path;
            EXPECT_TRUE(judged.pages.tainted.empty()) << path;
            EXPECT_EQ(judged.pages.hashedPages, pages) << path;
        }
    }
}

struct Planted {
    const char* fault;
    std::function<void(std::vector<std::uint8_t>&)> plant;
    bool reseal;
    std::string reason;
};

// Each case planted in a copy of `shipped` (the arm64 extension unless given), judged on a
// device of `cpu`.
void expectReasons(
    const std::vector<Planted>& cases, DyldRelease dyld,
    const std::vector<std::uint8_t>& shipped = testing_support::fileBytes(PHONE_ARM64_EXTENSION),
    device::CpuKind cpu = device::CpuKind::arm64) {
    for (const auto& c : cases) {
        auto bytes = shipped;
        c.plant(bytes);
        if (c.reseal) resealPages(bytes);
        EXPECT_EQ(refusal(bytes, dyld, cpu), c.reason) << c.fault;
    }
}

constexpr std::uint32_t kLoadDylib = 0xc, kIdDylib = 0xd, kUuid = 0x1b, kSourceVersion = 0x2a,
                        kLazyLoadDylib = 0x20, kLoadWeakDylib = 0x80000018;

TEST(LoaderRules, EachPlantedFaultIsJudgedAsDyldAndTheKernelJudgeIt) {
    const std::string invalid =
        std::string("code signature invalid for '") + kExtensionPath + "'\n";
    const std::string notLoaded = "Library not loaded: ";
    const std::string from = std::string("\n  Referenced from: ") + kExtensionPath + "\n  Reason: ";
    expectReasons(
        {
            // The kernel's check of the signature blob.
            {"SHA-256 as the hash type", [](auto& b) { b[codeDirectoryAt(b) + 37] = 2; }, false,
             invalid},
            {"8 KiB pages", [](auto& b) { b[codeDirectoryAt(b) + 39] = 13; }, false, invalid},
            {"more code slots than the directory holds",
             [](auto& b) { b[codeDirectoryAt(b) + 29] = 0x7f; }, false, invalid},
            {"a CodeDirectory version below any the kernel knows",
             [](auto& b) { b[codeDirectoryAt(b) + 10] = b[codeDirectoryAt(b) + 11] = 0; }, false,
             ""},
            {"a wrong requirements hash, which no kernel checks for a library",
             [](auto& b) { b[signatureBlobAt(b, 2) + 11] ^= 0x01; }, false, ""},
            // The load commands.
            {"LC_BUILD_VERSION, unknown but not required",
             [](auto& b) { putLittle32(b, loadCommandAt(b, kUuid), 0x32); }, true, ""},
            {"chained fixups, unknown and required",
             [](auto& b) { putLittle32(b, loadCommandAt(b, kUuid), 0x80000034); }, true,
             "cannot load 'Ferrowick.dylib' because it was built for OS version 7.0 (load command "
             "0x80000034 is unknown)"},
            {"an arm64e subtype, which arm64's dyld does not check",
             [](auto& b) { putLittle32(b, 8, 2); }, true, ""},
            {"a lazily loaded library that the platform lacks, never loaded",
             [](auto& b) { putLittle32(b, loadCommandAt(b, kIdDylib), kLazyLoadDylib); }, true, ""},
            // The linked libraries.
            {"Core Foundation's compatibility version raised by one",
             [](auto& b) {
                 putLittle32(b, loadCommandAt(b, kLoadDylib, "CoreFoundation") + 20,
                             (150u << 16) + 1);
             },
             true,
             notLoaded + "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation" +
                 from +
                 "Incompatible library version: Ferrowick.dylib requires version 150.0.1 or "
                 "later, but CoreFoundation provides version 150.0.0"},
            {"a library the platform does not have",
             [](auto& b) {
                 const std::size_t at = loadCommandAt(b, kLoadDylib, "CoreFoundation");
                 std::memcpy(&b[at + 24 + std::strlen("/System/Library/Frameworks/")],
                             "CoreFoundatiom", 14);
             },
             true,
             notLoaded + "/System/Library/Frameworks/CoreFoundatiom.framework/CoreFoundation" +
                 from + "image not found"},
            {"a weak link to an incompatible library, which is no link",
             [](auto& b) {
                 const std::size_t at = loadCommandAt(b, kLoadDylib, "CydiaSubstrate");
                 putLittle32(b, at, kLoadWeakDylib);
                 putLittle32(b, at + 20, 1u << 16);
             },
             true, ""},
            // The segments.
            {"an rwx __TEXT",
             [](auto& b) {
                 putLittle32(b, testing_support::segmentCommandAt(b, "__TEXT") + 60, 7);
             },
             true,
             "malformed mach-o image: load commands found in segment __TEXT with wrong "
             "permissions"},
            {"a 32-bit LC_SEGMENT", [](auto& b) { putLittle32(b, loadCommandAt(b, kUuid), 0x1); },
             true, "malformed mach-o image: wrong LC_SEGMENT[_64] for architecture"},
            {"a 32-bit header", [](auto& b) { putLittle32(b, 0, 0xfeedface); }, false,
             "mach-o, but wrong architecture"},
        },
        DyldRelease::iOS8);
}

// __LINKEDIT moved down over the last 16 KiB page of __DATA: iOS 8's dyld cannot place it, iOS
// 7's lays it over __DATA.
TEST(LoaderRules, OverlappingSegmentsAreIOS8sRefusalOnly) {
    auto plant = [](std::vector<std::uint8_t>& b) {
        const std::size_t linkedit = testing_support::segmentCommandAt(b, "__LINKEDIT");
        std::uint64_t address = 0;
        for (int i = 0; i < 8; ++i) address |= std::uint64_t(b[linkedit + 24 + i]) << (8 * i);
        putLittle32(b, linkedit + 24, std::uint32_t(address - 0x4000));
    };
    const Planted overlap{"__LINKEDIT over __DATA", plant, true, ""};
    expectReasons({overlap}, DyldRelease::iOS7);
    Planted refused = overlap;
    refused.reason = "can't map segments into 16KB pages";
    expectReasons({refused}, DyldRelease::iOS8);
}

// The rules where a 32-bit slice is judged otherwise than an arm64 one: the subtype is checked
// against the device's, a file without the dyld-info tables is not linked by its classic
// relocations, and iOS 8 places the segments in 4 KiB pages and refuses a __TEXT of 2 GiB, whose
// size is negative as a 32-bit intptr_t.
TEST(LoaderRules, A32BitSliceIsJudgedByThe32BitRules) {
    using device::CpuKind;
    const auto armv7 = armv7Slice(PHONE_EXTENSION);
    const auto subtype = [](std::uint32_t value) {
        return [value](std::vector<std::uint8_t>& b) { putLittle32(b, 8, value); };
    };
    const auto noDyldInfo = [](std::vector<std::uint8_t>& b) {
        putLittle32(b, loadCommandAt(b, 0x80000022), kSourceVersion);
    };
    // __LINKEDIT moved to `address`; __DATA ends at `dataEnd`, wherever the build placed it.
    const std::uint32_t dataEnd = [&] {
        for (const auto& segment :
             readMachO(armv7, {CpuKind::armv7, DyldRelease::iOS8, {}}).segments) {
            if (segment.name == "__DATA")
                return static_cast<std::uint32_t>(segment.vmAddress + segment.vmSize);
        }
        return 0u;
    }();
    ASSERT_NE(dataEnd, 0u);
    const auto linkeditAt = [](std::uint32_t address) {
        return [address](std::vector<std::uint8_t>& b) {
            putLittle32(b, testing_support::segmentCommandAt(b, "__LINKEDIT") + 24, address);
        };
    };
    // __TEXT, which holds the load commands, of `size`: over __DATA.
    const auto textOf = [](std::uint32_t size) {
        return [size](std::vector<std::uint8_t>& b) {
            putLittle32(b, testing_support::segmentCommandAt(b, "__TEXT") + 28, size);
        };
    };
    const std::string dataOverlaps =
        "malformed mach-o image: segment __DATA overlaps load commands";
    const std::string subtypeRefused =
        std::string("incompatible cpu-subtype: 0x0000000B in ") + kExtensionPath;
    expectReasons(
        {{"armv7s code on an armv7 device", subtype(11), true, subtypeRefused},
         {"armv7 code as armv6", subtype(6), true, ""},
         {"no LC_DYLD_INFO", noDyldInfo, true,
          "32-bit image without LC_DYLD_INFO: the device does not link classic "
          "relocations"},
         {"__LINKEDIT right past __DATA's 4 KiB page", linkeditAt(dataEnd), true, ""},
         {"__LINKEDIT one byte into __DATA", linkeditAt(dataEnd - 1), true, "overlapping segments"},
         {"__TEXT of 2 GiB", textOf(0x80000000), true,
          "malformed mach-o image: segment load command __TEXT size too large"},
         {"__TEXT of 2 GiB less a page", textOf(0x7ffff000), true, dataOverlaps},
         {"a 64-bit LC_SEGMENT_64",
          [](auto& b) { putLittle32(b, loadCommandAt(b, kSourceVersion), 0x19); }, true,
          "malformed mach-o image: wrong LC_SEGMENT[_64] for architecture"}},
        DyldRelease::iOS8, armv7, CpuKind::armv7);
    expectReasons({{"armv7s code on an armv7s device", subtype(11), true, ""},
                   {"__TEXT of 2 GiB", textOf(0x80000000), true, dataOverlaps},
                   {"__LINKEDIT one byte into __DATA", linkeditAt(dataEnd - 1), true, ""}},
                  DyldRelease::iOS7, armv7, CpuKind::armv7s);
    // The same faults in the arm64 file: no subtype check, and dyld's own refusal.
    expectReasons({{"an arm64 subtype of 11", subtype(11), true, ""},
                   {"no LC_DYLD_INFO", noDyldInfo, true, "missing LC_DYLD_INFO load command"}},
                  DyldRelease::iOS8);
}

// A wrong page hash, or a missing one, is found when the page is paged in, not at load.
TEST(LoaderRules, PageHashesAreVerdictsNotRefusals) {
    const auto shipped = testing_support::fileBytes(PHONE_ARM64_EXTENSION);
    const std::uint32_t pages = pagesOf(shipped);
    struct Case {
        const char* fault;
        std::function<void(std::vector<std::uint8_t>&)> plant;
        std::vector<std::uint32_t> tainted;
        std::uint32_t hashed;
    };
    const std::vector<Case> cases = {
        {"a flipped byte in the code", [](auto& b) { b[0x4000] ^= 0x01; }, {4}, pages},
        {"a flipped byte in the last, partial page",
         [](auto& b) { b[readMachO(b).signatureOffset - 1] ^= 0x80; },
         {pages - 1},
         pages},
        {"a code limit moved by 16 bytes, short of the signature or past it",
         [](auto& b) { b[codeDirectoryAt(b) + 35] ^= 0x10; },
         {pages - 1},
         pages},
        {"a code limit past the file's end, whose pages are never paged in",
         [](auto& b) {
             const std::size_t at = codeDirectoryAt(b) + 32;
             const std::uint32_t limit = std::uint32_t(b.size()) + 0x100;
             for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(limit >> (24 - 8 * i));
         },
         {pages - 1},
         pages},
        {"an empty code range, which the kernel does not register",
         [](auto& b) { putLittle32(b, codeDirectoryAt(b) + 32, 0); },
         {},
         0},
        {"no code signature",
         [](auto& b) { putLittle32(b, loadCommandAt(b, 0x1d) + 12, 0); },
         {},
         0},
    };
    for (const auto& c : cases) {
        auto bytes = shipped;
        c.plant(bytes);
        const Judgement judged = judge(bytes);
        EXPECT_EQ(judged.refusal, "") << c.fault;
        EXPECT_EQ(judged.pages.tainted, c.tainted) << c.fault;
        EXPECT_EQ(judged.pages.hashedPages, c.hashed) << c.fault;
    }
}

TEST(PlatformTable, TheCompiledTableIsThePlatformsAndABadLineIsNamed) {
    const auto& table = platformLibraries();
    ASSERT_TRUE(table.contains("/Library/Frameworks/CydiaSubstrate.framework/CydiaSubstrate"));
    EXPECT_EQ(table.at("/Library/Frameworks/CydiaSubstrate.framework/CydiaSubstrate")
                  .compatibilityVersion,
              0u);
    EXPECT_EQ(table.at("/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation")
                  .compatibilityVersion,
              150u << 16);

    const std::pair<const char*, const char*> bad[] = {
        {"# comment\nlibx\t/usr/lib/libx.dylib\t1.0.0\t1.0\tsource\n",
         "line 2: not a version x.y.z: 1.0"},
        {"libx\t/usr/lib/libx.dylib\t1.0.0\t1.0.0\n", "line 1: expected 5 tab-separated columns"},
        {"libx\tlibx.dylib\t1.0.0\t1.0.0\tsource\n", "line 1: install name not absolute"},
        {"libx\t/usr/lib/libx.dylib\t1.256.0\t1.0.0\tsource\n",
         "line 1: not a version x.y.z: 1.256.0"},
    };
    for (const auto& [text, reason] : bad) {
        try {
            readPlatformLibraries(text);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& wrong) {
            EXPECT_NE(std::string(wrong.what()).find(reason), std::string::npos) << wrong.what();
        }
    }
}

}  // namespace
