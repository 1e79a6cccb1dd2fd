// The phone's signer, on small arm64 files built here: the signature it writes, decoded and
// hashed with OpenSSL in this file, and the files it refuses, each with its reason and no
// output written.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "phone/signer/MachOSigner.h"
#include "tests/phone/Command.h"

namespace phone_tests {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeader = 32, kSegment = 72, kSignatureCommand = 16;
constexpr std::size_t kLinkEditCommand = kHeader + kSegment;
constexpr std::size_t kSignatureAt = kHeader + 2 * kSegment;

template <typename T>
void put(Bytes& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename T>
T get(const Bytes& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::uint32_t big(const Bytes& bytes, std::size_t at) {
    return __builtin_bswap32(get<std::uint32_t>(bytes, at));
}

void segment(Bytes& file, std::size_t at, const char* name, std::uint64_t fileOffset,
             std::uint64_t fileSize) {
    put<std::uint32_t>(file, at, 0x19);
    put<std::uint32_t>(file, at + 4, kSegment);
    std::memcpy(file.data() + at + 8, name, std::strlen(name));
    put<std::uint64_t>(file, at + 24, fileOffset);                        // vmaddr
    put<std::uint64_t>(file, at + 32, (fileSize + 0x3fff) & ~0x3fffull);  // vmsize
    put<std::uint64_t>(file, at + 40, fileOffset);
    put<std::uint64_t>(file, at + 48, fileSize);
}

// An arm64 library of `codeLimit` bytes of code (its header, then a counting pattern), with a
// 16-byte placeholder signature after them, as the linker leaves it.
Bytes library(std::size_t codeLimit) {
    Bytes file(codeLimit + 16, 0);
    for (std::size_t i = 0; i < codeLimit; ++i) file[i] = std::uint8_t(i * 7);
    std::fill_n(file.begin(), kSignatureAt + kSignatureCommand, 0);
    put<std::uint32_t>(file, 0, 0xfeedfacf);
    put<std::uint32_t>(file, 4, 0x0100000c);
    put<std::uint32_t>(file, 12, 6);  // MH_DYLIB
    put<std::uint32_t>(file, 16, 3);
    put<std::uint32_t>(file, 20, 2 * kSegment + kSignatureCommand);
    segment(file, kHeader, "__TEXT", 0, codeLimit);
    segment(file, kLinkEditCommand, "__LINKEDIT", codeLimit, 16);
    put<std::uint32_t>(file, kSignatureAt, 0x1d);
    put<std::uint32_t>(file, kSignatureAt + 4, kSignatureCommand);
    put<std::uint32_t>(file, kSignatureAt + 8, std::uint32_t(codeLimit));
    put<std::uint32_t>(file, kSignatureAt + 12, 16);
    return file;
}

// One CodeDirectory of a signed file, read from its bytes.
struct Directory {
    std::uint32_t version, flags, codeLimit, codeSlots, specialSlots;
    std::uint8_t hashSize, hashType, pageShift;
    std::string identifier;
    std::vector<Bytes> codeHashes;
    Bytes requirementsHash;
};

Directory directoryAt(const Bytes& file, std::size_t at) {
    EXPECT_EQ(big(file, at), 0xfade0c02u);
    Directory cd{big(file, at + 8),
                 big(file, at + 12),
                 big(file, at + 32),
                 big(file, at + 28),
                 big(file, at + 24),
                 file[at + 36],
                 file[at + 37],
                 file[at + 39],
                 {},
                 {},
                 {}};
    cd.identifier = reinterpret_cast<const char*>(file.data() + at + big(file, at + 20));
    const std::size_t hashes = at + big(file, at + 16);
    for (std::uint32_t slot = 0; slot < cd.codeSlots; ++slot) {
        const auto* hash = file.data() + hashes + slot * cd.hashSize;
        cd.codeHashes.emplace_back(hash, hash + cd.hashSize);
    }
    const auto* requirements = file.data() + hashes - 2 * cd.hashSize;
    cd.requirementsHash.assign(requirements, requirements + cd.hashSize);
    return cd;
}

// slot type -> offset in the file, of the SuperBlob at `at`.
std::map<std::uint32_t, std::size_t> blobs(const Bytes& file, std::size_t at) {
    EXPECT_EQ(big(file, at), 0xfade0cc0u);
    std::map<std::uint32_t, std::size_t> slots;
    for (std::uint32_t i = 0; i < big(file, at + 8); ++i) {
        slots[big(file, at + 12 + 8 * i)] = at + big(file, at + 16 + 8 * i);
    }
    return slots;
}

Bytes digest(const Bytes& file, std::size_t from, std::size_t to, std::size_t size) {
    Bytes out(size);
    if (size == SHA_DIGEST_LENGTH) {
        SHA1(file.data() + from, to - from, out.data());
    } else {
        SHA256(file.data() + from, to - from, out.data());
    }
    return out;
}

// Code that ends on a page boundary, one that ends 16 bytes into a page, and two full pages.
class SignedLibrary : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SignedLibrary, CarriesSha1AndSha256DirectoriesOverEveryPageUpToTheSignature) {
    const std::size_t codeLimit = GetParam();
    const Bytes file = signer::signMachO(library(codeLimit), "com.example.signed");

    // The command and __LINKEDIT now hold the signature, which ends the file.
    ASSERT_EQ(get<std::uint32_t>(file, kSignatureAt + 8), codeLimit);
    EXPECT_EQ(codeLimit + get<std::uint32_t>(file, kSignatureAt + 12), file.size());
    EXPECT_EQ(get<std::uint64_t>(file, kLinkEditCommand + 48), file.size() - codeLimit);
    EXPECT_EQ(get<std::uint64_t>(file, kLinkEditCommand + 32) % 0x4000, 0u);
    EXPECT_GE(get<std::uint64_t>(file, kLinkEditCommand + 32), file.size() - codeLimit);

    const auto slots = blobs(file, codeLimit);
    ASSERT_EQ(slots.size(), 3u);
    ASSERT_TRUE(slots.count(0) && slots.count(2) && slots.count(0x1000));
    const std::size_t requirements = slots.at(2);
    EXPECT_EQ(big(file, requirements), 0xfade0c01u);
    EXPECT_EQ(big(file, requirements + 4), 12u);
    EXPECT_EQ(big(file, requirements + 8), 0u);

    const std::size_t pages = (codeLimit + 4095) / 4096;
    for (const auto& [slot, hashType, hashSize] :
         {std::tuple{0u, 1, 20}, std::tuple{0x1000u, 2, 32}}) {
        SCOPED_TRACE(slot);
        const Directory cd = directoryAt(file, slots.at(slot));
        EXPECT_EQ(cd.version, 0x20001u);
        EXPECT_EQ(cd.flags, 0x2u);  // ad hoc
        EXPECT_EQ(cd.hashType, hashType);
        EXPECT_EQ(cd.hashSize, hashSize);
        EXPECT_EQ(cd.pageShift, 12);
        EXPECT_EQ(cd.identifier, "com.example.signed");
        EXPECT_EQ(cd.codeLimit, codeLimit);
        EXPECT_EQ(cd.specialSlots, 2u);
        ASSERT_EQ(cd.codeSlots, pages);
        for (std::size_t page = 0; page < pages; ++page) {
            EXPECT_EQ(cd.codeHashes[page],
                      digest(file, page * 4096, std::min(codeLimit, (page + 1) * 4096), hashSize))
                << "page " << page;
        }
        EXPECT_EQ(cd.requirementsHash, digest(file, requirements, requirements + 12, hashSize));
    }
}

INSTANTIATE_TEST_SUITE_P(Signer, SignedLibrary, ::testing::Values(4096, 4112, 8192));

TEST(Signer, SigningItsOwnOutputAgainGivesTheSameBytes) {
    const Bytes once = signer::signMachO(library(4112), "com.example.signed");
    EXPECT_EQ(signer::signMachO(once, "com.example.signed"), once);
}

struct Fault {
    const char* name;
    std::function<void(Bytes&)> plant;
    const char* reason;
};

const Fault kFaults[] = {
    {"NotMachO", [](Bytes& f) { put<std::uint32_t>(f, 0, 0x464c457f); },
     "not a 64-bit Mach-O file"},
    {"Fat", [](Bytes& f) { put<std::uint32_t>(f, 0, 0xbebafeca); }, "a fat file"},
    {"X86", [](Bytes& f) { put<std::uint32_t>(f, 4, 0x01000007); }, "not an arm64 file"},
    {"CommandsPastTheFile", [](Bytes& f) { put<std::uint32_t>(f, 20, 0x100000); },
     "the load commands run past the end of the file"},
    {"CommandOfSizeZero", [](Bytes& f) { put<std::uint32_t>(f, kHeader + 4, 0); },
     "load command 0 has a bad size"},
    {"CommandPastTheCommands", [](Bytes& f) { put<std::uint32_t>(f, 16, 4); },
     "load command 3 runs past the commands"},
    {"NoSignatureCommand", [](Bytes& f) { put<std::uint32_t>(f, kSignatureAt, 0x2a); },
     "no LC_CODE_SIGNATURE"},
    {"BytesAfterTheSignature", [](Bytes& f) { f.push_back(0); }, "bytes after the signature"},
    {"SignaturePastTheFile", [](Bytes& f) { put<std::uint32_t>(f, kSignatureAt + 12, 32); },
     "the signature runs past the end of the file"},
    {"SignatureUnaligned",
     [](Bytes& f) {
         put<std::uint32_t>(f, kSignatureAt + 8, 4100);
         put<std::uint32_t>(f, kSignatureAt + 12, 28);
     },
     "not 16-byte aligned"},
    {"LinkEditShorterThanTheFile",
     [](Bytes& f) { put<std::uint64_t>(f, kLinkEditCommand + 48, 8); },
     "the signature is not at the end of __LINKEDIT"},
    {"TwoLinkEdits", [](Bytes& f) { std::memcpy(f.data() + kHeader + 8, "__LINKEDIT", 10); },
     "two __LINKEDIT segments"},
    {"Truncated", [](Bytes& f) { f.resize(20); }, "too short for a Mach-O header"},
};

class SignerRefuses : public ::testing::TestWithParam<Fault> {};

TEST_P(SignerRefuses, TheFaultWithItsReason) {
    Bytes file = library(4112);
    GetParam().plant(file);
    try {
        signer::signMachO(file, "com.example.signed");
        FAIL() << "signed";
    } catch (const signer::SigningRefused& refused) {
        EXPECT_NE(std::string(refused.what()).find(GetParam().reason), std::string::npos)
            << refused.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Signer, SignerRefuses, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Signer, AnIdentifierMustBeNonEmptyPrintableAscii) {
    for (const char* identifier : {"", "two words", "tab\there", "caf\xc3\xa9"}) {
        EXPECT_THROW(signer::signMachO(library(4112), identifier), signer::SigningRefused)
            << identifier;
    }
}

// The program: a refused file leaves the output as it was and names the input and the reason;
// a signed one is written whole, executable.
TEST(SignerProgram, WritesNothingForARefusedFileAndTheSignedFileOtherwise) {
    const fs::path folder =
        fs::temp_directory_path() / ("ferrowick-sign-" + std::to_string(getpid()));
    fs::remove_all(folder);  // what a killed run may have left
    fs::create_directories(folder);
    const auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (folder / name).string();
    };
    Bytes extra = library(4112);
    extra.push_back(0);
    const std::string bad = write("bad.dylib", extra), good = write("good.dylib", library(4112));
    const std::string out = (folder / "out.dylib").string();
    const std::string sign = std::string(PHONE_SIGNER) + " --identifier com.example.signed ";

    const CommandResult refused = run(sign + bad + " " + out);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "ferrowick-sign: " + bad + ": bytes after the signature\n");
    EXPECT_FALSE(fs::exists(out));

    const CommandResult signedOk = run(sign + good + " " + out);
    EXPECT_EQ(signedOk.status, 0) << signedOk.output;
    std::ifstream in(out, std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, signer::signMachO(library(4112), "com.example.signed"));
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(run(sign + good).status, 2);  // usage
    fs::remove_all(folder);
}

}  // namespace
}  // namespace phone_tests
