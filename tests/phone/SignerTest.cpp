// The phone's signer, on small arm64, armv7 and fat files built here: the signature it writes,
// decoded and hashed with OpenSSL in this file, and the files it refuses, each with its reason
// and no output written.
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

// An armv7 library of `size` bytes as the armv7 linker leaves it: no signature, its commands (a
// __TEXT segment with one section at 0x400, and __LINKEDIT) followed by zeros up to that section.
constexpr std::size_t kArmv7Header = 28, kArmv7Segment = 56, kArmv7Section = 68;
constexpr std::size_t kArmv7LinkEditCommand = kArmv7Header + kArmv7Segment + kArmv7Section;
constexpr std::size_t kArmv7CommandsEnd = kArmv7LinkEditCommand + kArmv7Segment;
constexpr std::size_t kArmv7Code = 0x400, kArmv7LinkEdit = 0x1000;

Bytes armv7Library(std::size_t size) {
    Bytes file(size, 0);
    for (std::size_t i = kArmv7Code; i < size; ++i) file[i] = std::uint8_t(i * 7);
    put<std::uint32_t>(file, 0, 0xfeedface);
    put<std::uint32_t>(file, 4, 12);  // CPU_TYPE_ARM
    put<std::uint32_t>(file, 8, 9);   // armv7
    put<std::uint32_t>(file, 12, 6);
    put<std::uint32_t>(file, 16, 2);
    put<std::uint32_t>(file, 20, kArmv7CommandsEnd - kArmv7Header);
    const auto segment32 = [&](std::size_t at, const char* name, std::uint32_t offset,
                               std::uint32_t fileSize, std::uint32_t sections) {
        put<std::uint32_t>(file, at, 0x1);
        put<std::uint32_t>(file, at + 4, kArmv7Segment + sections * kArmv7Section);
        std::memcpy(file.data() + at + 8, name, std::strlen(name));
        put<std::uint32_t>(file, at + 24, offset);
        put<std::uint32_t>(file, at + 28, (fileSize + 0xfff) & ~0xfffu);
        put<std::uint32_t>(file, at + 32, offset);
        put<std::uint32_t>(file, at + 36, fileSize);
        put<std::uint32_t>(file, at + 48, sections);
    };
    segment32(kArmv7Header, "__TEXT", 0, kArmv7LinkEdit, 1);
    put<std::uint32_t>(file, kArmv7Header + kArmv7Segment + 40, kArmv7Code);  // the section
    segment32(kArmv7LinkEditCommand, "__LINKEDIT", kArmv7LinkEdit, size - kArmv7LinkEdit, 0);
    return file;
}

Bytes arm64File() {
    return library(4112);
}
Bytes armv7File() {
    return armv7Library(5000);
}

void putBig(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put<std::uint32_t>(bytes, at, __builtin_bswap32(value));
}

// A fat file of an arm64 and an armv7 slice, each at a boundary of 2^alignment bytes: 16 KiB
// as lipo joins them, or a few bytes, so that a signed slice grows past where the next one was.
Bytes fatFile(std::uint32_t alignment) {
    const Bytes slices[] = {arm64File(), armv7File()};
    const std::uint32_t cpus[] = {0x0100000c, 12}, subtypes[] = {0, 9};
    const std::size_t step = std::size_t{1} << alignment;
    Bytes file(48, 0);
    putBig(file, 0, 0xcafebabe);
    putBig(file, 4, 2);
    for (std::size_t i = 0; i < 2; ++i) {
        file.resize((file.size() + step - 1) & ~(step - 1), 0);
        putBig(file, 8 + 20 * i, cpus[i]);
        putBig(file, 12 + 20 * i, subtypes[i]);
        putBig(file, 16 + 20 * i, std::uint32_t(file.size()));
        putBig(file, 20 + 20 * i, std::uint32_t(slices[i].size()));
        putBig(file, 24 + 20 * i, alignment);
        file.insert(file.end(), slices[i].begin(), slices[i].end());
    }
    return file;
}
Bytes fatFile() {
    return fatFile(14);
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

// The signature at `codeLimit` that ends `file`: SHA-1 and SHA-256 directories whose every page
// hash is the page's, recomputed here, and the empty requirements.
void expectSignedPages(const Bytes& file, std::size_t codeLimit) {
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

    expectSignedPages(file, codeLimit);
}

INSTANTIATE_TEST_SUITE_P(Signer, SignedLibrary, ::testing::Values(4096, 4112, 8192));

TEST(Signer, SigningItsOwnOutputAgainGivesTheSameBytes) {
    const Bytes once = signer::signMachO(library(4112), "com.example.signed");
    EXPECT_EQ(signer::signMachO(once, "com.example.signed"), once);
}

// The armv7 linker writes no signature: the signer adds LC_CODE_SIGNATURE after the commands,
// naming the end of the file rounded to 16 bytes, and signs up to there.
TEST(Signer, AddsTheSignatureCommandToAnArmv7FileWithoutOne) {
    const Bytes file = signer::signMachO(armv7Library(5000), "com.example.signed");
    const std::size_t codeLimit = 5008;
    EXPECT_EQ(get<std::uint32_t>(file, 16), 3u);
    EXPECT_EQ(get<std::uint32_t>(file, 20), kArmv7CommandsEnd - kArmv7Header + 16);
    EXPECT_EQ(get<std::uint32_t>(file, kArmv7CommandsEnd), 0x1du);
    EXPECT_EQ(get<std::uint32_t>(file, kArmv7CommandsEnd + 4), 16u);
    ASSERT_EQ(get<std::uint32_t>(file, kArmv7CommandsEnd + 8), codeLimit);
    EXPECT_EQ(codeLimit + get<std::uint32_t>(file, kArmv7CommandsEnd + 12), file.size());
    EXPECT_EQ(get<std::uint32_t>(file, kArmv7LinkEditCommand + 36), file.size() - kArmv7LinkEdit);
    EXPECT_EQ(get<std::uint32_t>(file, kArmv7LinkEditCommand + 28) % 0x1000, 0u);
    EXPECT_GE(get<std::uint32_t>(file, kArmv7LinkEditCommand + 28), file.size() - kArmv7LinkEdit);
    expectSignedPages(file, codeLimit);
    EXPECT_EQ(signer::signMachO(file, "com.example.signed"), file);
}

// Each slice of a fat file is signed as it would be alone, and laid out again at its alignment.
class SignedFatFile : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SignedFatFile, HoldsEachSliceSignedAsItWouldBeAlone) {
    const std::uint32_t alignment = GetParam();
    const Bytes file = signer::signMachO(fatFile(alignment), "com.example.signed");
    ASSERT_EQ(big(file, 0), 0xcafebabeu);
    ASSERT_EQ(big(file, 4), 2u);
    const Bytes thin[] = {signer::signMachO(arm64File(), "com.example.signed"),
                          signer::signMachO(armv7File(), "com.example.signed")};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::size_t offset = big(file, 16 + 20 * i), size = big(file, 20 + 20 * i);
        EXPECT_EQ(offset % (std::size_t{1} << alignment), 0u);
        EXPECT_EQ(big(file, 24 + 20 * i), alignment);
        ASSERT_LE(offset + size, file.size());
        const Bytes slice(file.begin() + offset, file.begin() + offset + size);
        EXPECT_EQ(slice, thin[i]);
        const std::size_t signatureCommand = i == 0 ? kSignatureAt : kArmv7CommandsEnd;
        expectSignedPages(slice, get<std::uint32_t>(slice, signatureCommand + 8));
    }
    EXPECT_EQ(big(file, 16 + 20) + big(file, 20 + 20), file.size());
}

INSTANTIATE_TEST_SUITE_P(Signer, SignedFatFile, ::testing::Values(14, 2));

struct Fault {
    const char* name;
    Bytes (*file)();
    std::function<void(Bytes&)> plant;
    const char* reason;
};

const Fault kFaults[] = {
    {"NotMachO", arm64File, [](Bytes& f) { put<std::uint32_t>(f, 0, 0x464c457f); },
     "not a Mach-O file"},
    {"X86", arm64File, [](Bytes& f) { put<std::uint32_t>(f, 4, 0x01000007); },
     "not an arm64 or armv7 file"},
    {"CommandsPastTheFile", arm64File, [](Bytes& f) { put<std::uint32_t>(f, 20, 0x100000); },
     "the load commands run past the end of the file"},
    {"CommandOfSizeZero", arm64File, [](Bytes& f) { put<std::uint32_t>(f, kHeader + 4, 0); },
     "load command 0 has a bad size"},
    {"CommandPastTheCommands", arm64File, [](Bytes& f) { put<std::uint32_t>(f, 16, 4); },
     "load command 3 runs past the commands"},
    {"NoSignatureCommandAndNoRoomForOne", arm64File,
     [](Bytes& f) { put<std::uint32_t>(f, kSignatureAt, 0x2a); },
     "no room after the load commands for an LC_CODE_SIGNATURE"},
    {"BytesAfterTheSignature", arm64File, [](Bytes& f) { f.push_back(0); },
     "bytes after the signature"},
    {"SignaturePastTheFile", arm64File,
     [](Bytes& f) { put<std::uint32_t>(f, kSignatureAt + 12, 32); },
     "the signature runs past the end of the file"},
    {"SignatureUnaligned", arm64File,
     [](Bytes& f) {
         put<std::uint32_t>(f, kSignatureAt + 8, 4100);
         put<std::uint32_t>(f, kSignatureAt + 12, 28);
     },
     "not 16-byte aligned"},
    {"LinkEditShorterThanTheFile", arm64File,
     [](Bytes& f) { put<std::uint64_t>(f, kLinkEditCommand + 48, 8); },
     "the signature is not at the end of __LINKEDIT"},
    {"TwoLinkEdits", arm64File,
     [](Bytes& f) { std::memcpy(f.data() + kHeader + 8, "__LINKEDIT", 10); },
     "two __LINKEDIT segments"},
    {"Truncated", arm64File, [](Bytes& f) { f.resize(20); }, "too short for a Mach-O header"},
    {"Armv7CodeRightAfterTheCommands", armv7File, [](Bytes& f) { f[kArmv7CommandsEnd + 4] = 1; },
     "no room after the load commands for an LC_CODE_SIGNATURE"},
    {"Armv7LinkEditShorterThanTheFile", armv7File,
     [](Bytes& f) { put<std::uint32_t>(f, kArmv7LinkEditCommand + 36, 8); },
     "__LINKEDIT does not end the file"},
    {"FatOfNoSlices", fatFile, [](Bytes& f) { putBig(f, 4, 0); }, "a fat file of 0 slices"},
    {"FatSlicePastTheFile", fatFile, [](Bytes& f) { putBig(f, 20 + 20, 1u << 20); },
     "slice 1: outside the file"},
    {"FatSliceOfAnotherCpu", fatFile, [](Bytes& f) { putBig(f, 8, 12); },
     "slice 0: its header names another CPU"},
    {"FatSliceNotMachO", fatFile, [](Bytes& f) { f[big(f, 16 + 20)] = 0; },
     "slice 1: not a Mach-O file"},
};

class SignerRefuses : public ::testing::TestWithParam<Fault> {};

TEST_P(SignerRefuses, TheFaultWithItsReason) {
    Bytes file = GetParam().file();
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
