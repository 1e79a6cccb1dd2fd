// A copy of the shipped extension with one fault planted (in its arm64 slice on a 64-bit device,
// its armv7 slice on a 32-bit one), loaded by the substrate of a phone-build device: what the trace
// shows is what a phone would do with it, at the moment the phone would do it (a refusal in
// dlopen's words, a crash while dyld fixes up the image, the kernel's kill at a page's first touch)
// and nothing where the phone loads the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "device/machine/MachOFile.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/MachOPlanting.h"

namespace {
using namespace testing_support;
using device::machine::readMachO;

const std::string kExtension = "/Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib";
const std::string kSwitch = "/Library/Switches/Ferrowick.bundle/Ferrowick";

std::uint32_t little32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// The file offset of the rebase opcodes, from LC_DYLD_INFO_ONLY.
std::size_t rebaseOpcodesAt(const std::vector<std::uint8_t>& b) {
    return little32At(b, loadCommandAt(b, 0x80000022) + 8);
}

struct Plant {
    const char* name;
    bool inSwitch;  // planted in the switch's executable, else in the extension
    std::function<void(std::vector<std::uint8_t>&)> plant;
    bool reseal;
    // What the trace shows: a refusal, a crash or a load; each expected text
    // must appear in it, in order.
    const char* event;
    std::vector<std::string> texts;
    const char* ios = "8.4";
    device::CpuKind cpu = device::CpuKind::arm64;
};

// The shipped file of the slice the plant's device runs, as a thin file.
std::vector<std::uint8_t> shippedFor(const Plant& plant) {
    if (plant.cpu == device::CpuKind::arm64)
        return fileBytes(plant.inSwitch ? PHONE_ARM64_SWITCH : PHONE_ARM64_EXTENSION);
    return readMachO(fileBytes(plant.inSwitch ? PHONE_SWITCH : PHONE_EXTENSION),
                     {plant.cpu, device::machine::DyldRelease::iOS8, "shipped"})
        .bytes;
}

class PlantedLoadTest : public DeviceTest, public ::testing::WithParamInterface<Plant> {
  protected:
    std::string shown() {
        profile.build = device::Build::forPhone;
        profile.ios = GetParam().ios;
        profile.cpu = GetParam().cpu;
        device::installDeliverables(profile);
        auto bytes = shippedFor(GetParam());
        GetParam().plant(bytes);
        if (GetParam().reseal) resealPages(bytes);
        writeDeviceFile(GetParam().inSwitch ? kSwitch : kExtension,
                        std::string(bytes.begin(), bytes.end()));
        device::boot(profile);
        std::string text;
        for (const device::TraceEvent& event : events(GetParam().event))
            text += event.fields.value("reason", event.fields.value("path", "")) + "|";
        return text;
    }
};

TEST_P(PlantedLoadTest, ThePhonesVerdictAtThePhonesMoment) {
    const std::string text = shown();
    std::size_t from = 0;
    for (const std::string& expected : GetParam().texts) {
        const std::size_t at = text.find(expected, from);
        ASSERT_NE(at, std::string::npos) << "no \"" << expected << "\" in: " << text;
        from = at + expected.size();
    }
}

const std::string kDidFind =
    "dlopen(" + kExtension + ", 1): no suitable image found.  Did find:\n\t" + kExtension + ": ";

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedLoadTest,
    ::testing::Values(
        Plant{"SignatureBlobRefused",
              false,
              [](auto& b) { b[codeDirectoryAt(b) + 37] = 2; },
              false,
              "library-skipped",
              {kDidFind + "code signature invalid for '" + kExtension + "'\n|"}},
        Plant{"RebaseIntoText",
              false,
              [](auto& b) { b[rebaseOpcodesAt(b) + 1] = 0x20; },
              true,
              "springboard-crashed",
              {"EXC_BAD_ACCESS (SIGBUS): KERN_PROTECTION_FAILURE at 0x",
               " in dyld, rebasing " + kExtension}},
        Plant{"DataMappedWithNoAccess",
              false,
              [](auto& b) { putLittle32(b, segmentCommandAt(b, "__DATA") + 60, 0); },
              true,
              "springboard-crashed",
              {"EXC_BAD_ACCESS (SIGBUS): KERN_PROTECTION_FAILURE at 0x",
               " in dyld, rebasing " + kExtension}},
        Plant{"InitialiserOutsideTheImage",
              false,
              [](auto& b) {
                  for (const auto& section : readMachO(b).sections)
                      if ((section.flags & 0xff) == 0x9)
                          putLittle32(b, section.fileOffset, 0x7000000);
              },
              true,
              "library-skipped",
              {"dlopen(" + kExtension + ", 1): initializer function 0x",
               " not in mapped image for " + kExtension + "\n|"}},
        Plant{"WrongHashOfACodePage",
              false,
              [](auto& b) {
                  const auto file = readMachO(b);
                  spoilPageHash(b, file.initialisers.at(0) / 4096);
              },
              false,
              "springboard-crashed",
              {"CODE SIGNING: cs_invalid_page(0x",
               "[SpringBoard] final status 0x1000200, denying page sending "
               "SIGKILL\nEXC_BAD_ACCESS (SIGKILL): code signature invalid page (0x",
               ") in Ferrowick.dylib`"}},
        Plant{"WrongHashOfAPageDyldReads",
              false,
              [](auto& b) { spoilPageHash(b, rebaseOpcodesAt(b) / 4096); },
              false,
              "springboard-crashed",
              {"CODE SIGNING: cs_invalid_page(0x", "sending SIGKILL",
               ") in dyld, loading " + kExtension}},
        // Unsigned code is rejected when it is paged in mapped executable: dyld's first read of
        // the mach header already is.
        Plant{"NoSignature",
              false,
              [](auto& b) { putLittle32(b, loadCommandAt(b, 0x1d) + 12, 0); },
              false,
              "springboard-crashed",
              {"CODE SIGNING: cs_invalid_page(0x", "sending SIGKILL",
               ") in dyld, loading " + kExtension}},
        Plant{"CryptidOnAPlainFile",
              false,
              [](auto& b) {
                  const std::size_t at = loadCommandAt(b, 0x1b);  // LC_UUID, 24 bytes as it is
                  putLittle32(b, at, 0x2c);                       // LC_ENCRYPTION_INFO_64
                  putLittle32(b, at + 8, 0x4000);
                  putLittle32(b, at + 12, 0x4000);
                  putLittle32(b, at + 16, 1);
              },
              true,
              "library-loaded",
              {kExtension + "|"}},
        Plant{"MissingSymbolOfAFileForALaterIos",
              false,
              [](auto& b) {
                  renameImport(b, BindTable::regular, "___stack_chk_guard", "___stack_chk_guarc");
                  putLittle32(b, loadCommandAt(b, 0x25) + 8, 0x00080500);  // iOS 8.5
              },
              true,
              "library-skipped",
              {"dlopen(" + kExtension +
               ", 1): Symbol not found: ___stack_chk_guarc\n  Referenced from: " + kExtension +
               " (which was built for iOS 8.5)\n  Expected in: /usr/lib/libSystem.B.dylib\n|"}},
        // iOS 7's dyld lays __LINKEDIT, read-only, over the __DATA below it, and its first
        // rebase there faults (iOS 8's refuses the file: "can't map segments into 16KB pages").
        Plant{"LinkeditOverDataOnIos7",
              false,
              [](auto& b) {
                  const std::size_t linkedit = segmentCommandAt(b, "__LINKEDIT");
                  putLittle32(b, linkedit + 24, little32At(b, linkedit + 24) - 0x4000);
              },
              true,
              "springboard-crashed",
              {"EXC_BAD_ACCESS (SIGBUS): KERN_PROTECTION_FAILURE at 0x",
               " in dyld, rebasing " + kExtension},
              "7.1"},
        // One missing lazy import: the substrate's RTLD_LAZY meets it at its first call,
        // CFBundle's RTLD_NOW at load.
        Plant{"MissingLazyImportUnderRtldLazy",
              false,
              [](auto& b) { renameImport(b, BindTable::lazy, "_objc_getClass", "_objc_getClasz"); },
              true,
              "springboard-crashed",
              {"dyld: lazy symbol binding failed: Symbol not found: _objc_getClasz\n  Referenced "
               "from: " +
               kExtension + "\n  Expected in: /usr/lib/libobjc.A.dylib\n|"}},
        Plant{"MissingLazyImportUnderRtldNow",
              true,
              [](auto& b) { renameImport(b, BindTable::lazy, "_objc_getClass", "_objc_getClasz"); },
              true,
              "switch-skipped",
              {"dlopen(" + kSwitch +
               ", 262): Symbol not found: _objc_getClasz\n  Referenced from: " + kSwitch +
               "\n  Expected in: /usr/lib/libobjc.A.dylib\n|"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The armv7 slice on an armv7 device: its one rebase before the lazy pointers' slides the
// initialiser pointer in __DATA (opcodes 11 21 ULEB 51, the offset in two bytes), so moving that
// rebase shows where a 4-byte slot fits and that dyld calls the initialiser it finds in memory.
void armv7RebaseAt(std::vector<std::uint8_t>& b, std::uint8_t segment, std::uint32_t offset) {
    const std::size_t at = rebaseOpcodesAt(b);
    EXPECT_EQ(b[at + 1], 0x21);
    EXPECT_TRUE(b[at + 2] & 0x80 && !(b[at + 3] & 0x80));
    EXPECT_LT(offset, 0x4000u);  // what two bytes of ULEB128 hold
    b[at + 1] = std::uint8_t(0x20 | segment);
    b[at + 2] = std::uint8_t(0x80 | (offset & 0x7f));
    b[at + 3] = std::uint8_t(offset >> 7);
}

// The offset in __DATA of the initialiser pointer, as the shipped slice's first rebase gives it.
std::uint32_t initialiserPointer() {
    const auto b = readMachO(fileBytes(PHONE_EXTENSION),
                             {device::CpuKind::armv7, device::machine::DyldRelease::iOS8, ""})
                       .bytes;
    const std::size_t at = rebaseOpcodesAt(b);
    return (b[at + 2] & 0x7fu) | std::uint32_t(b[at + 3]) << 7;
}

// The last three hex digits of an address at that offset in a page: what a fault there shows.
std::string pageOffset(std::uint32_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%03x", offset & 0xfff);
    return text;
}

std::string unslidInitialiser() {
    const auto file = readMachO(fileBytes(PHONE_EXTENSION),
                                {device::CpuKind::armv7, device::machine::DyldRelease::iOS8, ""});
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(file.initialisers.at(0)));
    return text;
}

// dyld's reason for a rebase two bytes before the end of __DATA, at the addresses where the build
// placed the segment.
std::string rebasePastDataReason() {
    const auto file = readMachO(fileBytes(PHONE_EXTENSION),
                                {device::CpuKind::armv7, device::machine::DyldRelease::iOS8, ""});
    for (const auto& segment : file.segments) {
        if (segment.name != "__DATA") continue;
        char text[160];
        std::snprintf(text, sizeof text,
                      "malformed rebase opcodes (5/124): address 0x%08llX is beyond end of "
                      "segment __DATA (0x%08llX -> 0x%08llX)",
                      static_cast<unsigned long long>(segment.vmAddress + 0xffe),
                      static_cast<unsigned long long>(segment.vmAddress),
                      static_cast<unsigned long long>(segment.vmAddress + segment.vmSize));
        return text;
    }
    return "the slice has no __DATA";
}

constexpr auto kArmv7 = device::CpuKind::armv7;

// __LINKEDIT of a 32-bit file moved one 4 KiB page down.
void linkeditDownOnePage(std::vector<std::uint8_t>& b) {
    const std::size_t linkedit = segmentCommandAt(b, "__LINKEDIT");
    putLittle32(b, linkedit + 24, little32At(b, linkedit + 24) - 0x1000);
}

INSTANTIATE_TEST_SUITE_P(
    Armv7Plants, PlantedLoadTest,
    ::testing::Values(
        Plant{"TheShippedSlice",
              false,
              [](auto&) {},
              false,
              "library-loaded",
              {kExtension + "|"},
              "8.4",
              kArmv7},
        Plant{"RebaseOfTheLastWordOfData",
              false,
              [](auto& b) { armv7RebaseAt(b, 1, 0xffc); },
              true,
              "library-skipped",
              {"dlopen(" + kExtension + ", 1): initializer function " + unslidInitialiser() +
               " not in mapped image for " + kExtension + "\n|"},
              "8.4",
              kArmv7},
        Plant{"RebaseAcrossTheEndOfData",
              false,
              [](auto& b) { armv7RebaseAt(b, 1, 0xffe); },
              true,
              "library-skipped",
              {"dlopen(" + kExtension + ", 1): " + rebasePastDataReason() + "|"},
              "8.4",
              kArmv7},
        Plant{"RebaseIntoText",
              false,
              [](auto& b) { armv7RebaseAt(b, 0, initialiserPointer()); },
              true,
              "springboard-crashed",
              {"EXC_BAD_ACCESS (SIGBUS): KERN_PROTECTION_FAILURE at 0x",
               pageOffset(initialiserPointer()) + " in dyld, rebasing " + kExtension},
              "8.4",
              kArmv7},
        Plant{"WrongHashOfACodePage",
              false,
              [](auto& b) {
                  spoilPageHash(b, readMachO(b, {kArmv7, device::machine::DyldRelease::iOS8, ""})
                                           .initialisers.at(0) /
                                       4096);
              },
              false,
              "springboard-crashed",
              {"CODE SIGNING: cs_invalid_page(0x", "sending SIGKILL", ") in Ferrowick.dylib`"},
              "8.4",
              kArmv7},
        // __LINKEDIT moved down over __DATA's one 4 KiB page: iOS 8's dyld refuses the file,
        // iOS 7's lays __LINKEDIT, read-only, over __DATA and its first rebase there faults.
        Plant{"LinkeditOverDataOnIos8",
              false,
              linkeditDownOnePage,
              true,
              "library-skipped",
              {kDidFind + "overlapping segments|"},
              "8.4",
              kArmv7},
        Plant{"LinkeditOverDataOnIos7",
              false,
              linkeditDownOnePage,
              true,
              "springboard-crashed",
              {"EXC_BAD_ACCESS (SIGBUS): KERN_PROTECTION_FAILURE at 0x",
               " in dyld, rebasing " + kExtension},
              "7.1",
              kArmv7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
