// The loader's rules on the shipped files: both pass, and each fault planted in a copy is refused
// with the reason dyld gives. A fault planted outside the code signature is planted in a copy
// whose page hashes are computed afresh here (with OpenSSL, not the signer), so that the rule
// under test is the one that refuses it.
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

constexpr const char* kExtensionPath = "/Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib";

std::string refusal(const std::vector<std::uint8_t>& bytes) {
    try {
        checkLoaderRules(readMachO(bytes), kExtensionPath, platformLibraries());
        return "";
    } catch (const LoadRefused& refused) {
        return refused.what();
    }
}

TEST(LoaderRules, BothShippedFilesPass) {
    EXPECT_EQ(refusal(testing_support::fileBytes(PHONE_EXTENSION)), "");
    EXPECT_EQ(refusal(testing_support::fileBytes(PHONE_SWITCH)), "");
}

TEST(LoaderRules, EachPlantedFaultIsRefusedWithDyldsReason) {
    constexpr std::uint32_t kLoadDylib = 0xc, kLoadWeakDylib = 0x80000018, kUuid = 0x1b;
    const std::string invalid = std::string("code signature invalid for '") + kExtensionPath + "'";
    struct Case {
        const char* fault;
        std::function<void(std::vector<std::uint8_t>&)> plant;
        bool reseal;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a flipped byte in the code", [](auto& b) { b[0x4000] ^= 0x01; }, false, invalid},
        {"a flipped byte in the last, partial page",
         [](auto& b) { b[readMachO(b).signatureOffset - 1] ^= 0x80; }, false, invalid},
        {"SHA-256 as the hash type", [](auto& b) { b[codeDirectoryAt(b) + 37] = 2; }, false,
         invalid},
        {"a CodeDirectory version that iOS 7 does not know",
         [](auto& b) { b[codeDirectoryAt(b) + 9] = 0x04; }, false, invalid},
        {"a code limit short of the signature", [](auto& b) { b[codeDirectoryAt(b) + 35] ^= 0x10; },
         false, invalid},
        {"no code signature", [](auto& b) { putLittle32(b, loadCommandAt(b, 0x1d) + 12, 0); },
         false, invalid},
        {"Core Foundation's compatibility version raised by one",
         [](auto& b) {
             putLittle32(b, loadCommandAt(b, kLoadDylib, "CoreFoundation") + 20, (150u << 16) + 1);
         },
         true,
         "Incompatible library version: Ferrowick.dylib requires version 150.0.1 or later, but "
         "CoreFoundation provides version 150.0.0"},
        {"the substrate asked for at 1.0.0",
         [](auto& b) {
             putLittle32(b, loadCommandAt(b, kLoadDylib, "CydiaSubstrate") + 20, 1u << 16);
         },
         true,
         "Incompatible library version: Ferrowick.dylib requires version 1.0.0 or later, but "
         "CydiaSubstrate provides version 0.0.0"},
        {"a library the platform does not have",
         [](auto& b) {
             const std::size_t at = loadCommandAt(b, kLoadDylib, "CoreFoundation");
             std::memcpy(&b[at + 24 + std::strlen("/System/Library/Frameworks/")], "CoreFoundatiom",
                         14);
         },
         true,
         "Library not loaded: /System/Library/Frameworks/CoreFoundatiom.framework/CoreFoundation, "
         "referenced "
         "from: " +
             std::string(kExtensionPath) + ", reason: image not found"},
        {"a weak link to an incompatible library, which is no link",
         [](auto& b) {
             const std::size_t at = loadCommandAt(b, kLoadDylib, "CydiaSubstrate");
             putLittle32(b, at, kLoadWeakDylib);
             putLittle32(b, at + 20, 1u << 16);
         },
         true, ""},
        {"a weak link to a library the platform does not have",
         [](auto& b) {
             const std::size_t at = loadCommandAt(b, kLoadDylib, "CoreFoundation");
             putLittle32(b, at, kLoadWeakDylib);
             std::memcpy(&b[at + 24 + std::strlen("/System/Library/Frameworks/")], "CoreFoundatiom",
                         14);
         },
         true, ""},
        {"LC_BUILD_VERSION", [](auto& b) { putLittle32(b, loadCommandAt(b, kUuid), 0x32); }, true,
         "unknown load command 0x00000032"},
        {"chained fixups", [](auto& b) { putLittle32(b, loadCommandAt(b, kUuid), 0x80000034); },
         true, "unknown required load command 0x80000034"},
        {"an arm64e slice", [](auto& b) { putLittle32(b, 8, 2); }, true,
         "mach-o, but wrong architecture"},
    };
    const auto shipped = testing_support::fileBytes(PHONE_ARM64_EXTENSION);
    for (const auto& c : cases) {
        auto bytes = shipped;
        c.plant(bytes);
        if (c.reseal) resealPages(bytes);
        EXPECT_EQ(refusal(bytes), c.reason) << c.fault;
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
