// The loader's rules on the shipped files: both pass, and each fault planted in a copy is refused
// with the reason dyld gives. A fault planted outside the code signature is planted in a copy
// whose page hashes are computed afresh here (with OpenSSL, not the signer), so that the rule
// under test is the one that refuses it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "device/machine/LoaderRules.h"

namespace {

using namespace device::machine;

constexpr const char* kExtensionPath = "/Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib";

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t big32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b.at(at)) << 24 | std::uint32_t(b.at(at + 1)) << 16 |
           std::uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}

void putLittle32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b.at(at + std::size_t(i)) = std::uint8_t(value >> (8 * i));
}

// The offset in the file of the code signature's slot-0 CodeDirectory.
std::size_t codeDirectoryAt(const std::vector<std::uint8_t>& bytes) {
    const MachOFile file = readMachO(bytes);
    const std::size_t superBlob = file.signatureOffset;
    const std::uint32_t count = big32(bytes, superBlob + 8);
    for (std::uint32_t i = 0; i < count; ++i)
        if (big32(bytes, superBlob + 12 + 8 * i) == 0)
            return superBlob + big32(bytes, superBlob + 16 + 8 * i);
    ADD_FAILURE() << "no CodeDirectory";
    return 0;
}

// Writes every page's SHA-1 afresh into the CodeDirectory, as a sound signer would for the copy.
void resealPages(std::vector<std::uint8_t>& bytes) {
    const std::size_t directory = codeDirectoryAt(bytes);
    const std::uint32_t hashOffset = big32(bytes, directory + 16),
                        pages = big32(bytes, directory + 28);
    const std::uint32_t limit = big32(bytes, directory + 32);
    for (std::uint32_t page = 0; page < pages; ++page) {
        const std::size_t start = std::size_t(page) * 4096;
        unsigned int size = 0;
        EVP_Digest(bytes.data() + start, std::min<std::size_t>(4096, limit - start),
                   bytes.data() + directory + hashOffset + 20 * page, &size, EVP_sha1(), nullptr);
        ASSERT_EQ(size, 20u);
    }
}

// The offset of the first load command `cmd`, or of the first dylib command naming `name`.
std::size_t commandAt(const std::vector<std::uint8_t>& bytes, std::uint32_t cmd,
                      const char* name = nullptr) {
    std::size_t at = 32;
    const std::uint32_t count = bytes[16] | bytes[17] << 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t here = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                   std::uint32_t(bytes[at + 3]) << 24;
        const bool named =
            name == nullptr || std::strstr(reinterpret_cast<const char*>(&bytes[at + 24]), name);
        if (here == cmd && named) return at;
        at += bytes[at + 4] | bytes[at + 5] << 8;
    }
    ADD_FAILURE() << "no load command " << cmd;
    return 0;
}

std::string refusal(const std::vector<std::uint8_t>& bytes) {
    try {
        checkLoaderRules(readMachO(bytes), kExtensionPath, platformLibraries());
        return "";
    } catch (const LoadRefused& refused) {
        return refused.what();
    }
}

TEST(LoaderRules, BothShippedFilesPass) {
    EXPECT_EQ(refusal(readFile(PHONE_EXTENSION)), "");
    EXPECT_EQ(refusal(readFile(PHONE_SWITCH)), "");
}

TEST(LoaderRules, EachPlantedFaultIsRefusedWithDyldsReason) {
    constexpr std::uint32_t kLoadDylib = 0xc, kUuid = 0x1b;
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
        {"no code signature", [](auto& b) { putLittle32(b, commandAt(b, 0x1d) + 12, 0); }, false,
         invalid},
        {"Core Foundation's compatibility version raised by one",
         [](auto& b) {
             putLittle32(b, commandAt(b, kLoadDylib, "CoreFoundation") + 20, (150u << 16) + 1);
         },
         true,
         "Incompatible library version: Ferrowick.dylib requires version 150.0.1 or later, but "
         "CoreFoundation provides version 150.0.0"},
        {"the substrate asked for at 1.0.0",
         [](auto& b) { putLittle32(b, commandAt(b, kLoadDylib, "CydiaSubstrate") + 20, 1u << 16); },
         true,
         "Incompatible library version: Ferrowick.dylib requires version 1.0.0 or later, but "
         "CydiaSubstrate provides version 0.0.0"},
        {"a library the platform does not have",
         [](auto& b) {
             const std::size_t at = commandAt(b, kLoadDylib, "CoreFoundation");
             std::memcpy(&b[at + 24 + std::strlen("/System/Library/Frameworks/")], "CoreFoundatiom",
                         14);
         },
         true,
         "Library not loaded: /System/Library/Frameworks/CoreFoundatiom.framework/CoreFoundation, "
         "referenced "
         "from: " +
             std::string(kExtensionPath) + ", reason: image not found"},
        {"LC_BUILD_VERSION", [](auto& b) { putLittle32(b, commandAt(b, kUuid), 0x32); }, true,
         "unknown load command 0x00000032"},
        {"chained fixups", [](auto& b) { putLittle32(b, commandAt(b, kUuid), 0x80000034); }, true,
         "unknown required load command 0x80000034"},
        {"an arm64e slice", [](auto& b) { putLittle32(b, 8, 2); }, true,
         "mach-o, but wrong architecture"},
    };
    const auto shipped = readFile(PHONE_EXTENSION);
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
