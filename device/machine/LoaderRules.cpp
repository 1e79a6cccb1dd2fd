// The rules that a library of the phone build must meet before the loader maps it, judged from
// the file's bytes as the iOS 7/8 kernel and dyld judge them, in their order: the CPU, the load
// commands, the code signature, then each linked library's compatibility version.
//
// The code signature is a SuperBlob (big-endian, magic 0xfade0cc0: length, count, then count
// {slot type, offset} entries) at LC_CODE_SIGNATURE's offset. The kernels of iOS 7 and 8 read the
// CodeDirectory of slot 0 (magic 0xfade0c02) and nothing after it: version 0x20001 to 0x20100,
// SHA-1 (hash type 1, 20-byte hashes), 4 KiB pages, one hash per page of the file up to the code
// limit, which is where the signature starts, and the hashes of the special slots (the
// requirements, slot -2, and entitlements, slot -5) before the first page's.
#include "device/machine/LoaderRules.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace device::machine {

// The text of phone/PlatformLibraries.tsv, compiled in at build time.
std::string_view platformLibrariesTable();

namespace {

constexpr std::uint32_t kCpuTypeArm64 = 0x0100000c;
constexpr std::uint32_t kRequiredByDyld = 0x80000000;
constexpr std::uint32_t kSuperBlobMagic = 0xfade0cc0, kCodeDirectoryMagic = 0xfade0c02;
constexpr std::uint32_t kCodeDirectorySlot = 0, kRequirementsSlot = 2, kEntitlementsSlot = 5;
constexpr std::size_t kSha1Size = 20, kPageSize = 4096;

// The load commands that the iOS 7 dyld knows: every command up to LC_LINKER_OPTIMIZATION_HINT,
// and the ones dyld must understand (LC_REQ_DYLD) of that range. Later ones (LC_BUILD_VERSION,
// the chained fixups, the separate export trie) it does not.
bool knownCommand(std::uint32_t cmd) {
    constexpr std::uint32_t kLastKnown = 0x2e;
    static const std::set<std::uint32_t> required = {0x80000018, 0x8000001c, 0x8000001f,
                                                     0x80000022, 0x80000023, 0x80000028};
    return (cmd >= 1 && cmd <= kLastKnown) || required.contains(cmd);
}

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string dottedVersion(std::uint32_t packed) {
    return std::to_string(packed >> 16) + "." + std::to_string((packed >> 8) & 0xff) + "." +
           std::to_string(packed & 0xff);
}

std::string_view leaf(std::string_view path) {
    return path.substr(path.rfind('/') + 1);
}

void checkCpu(const MachOFile& file) {
    constexpr std::uint32_t kCapabilityBits = 0xff000000, kArm64All = 0, kArm64V8 = 1;
    const std::uint32_t subtype = file.cpuSubtype & ~kCapabilityBits;
    if (file.cpuType != kCpuTypeArm64 || (subtype != kArm64All && subtype != kArm64V8))
        throw LoadRefused("mach-o, but wrong architecture");
}

void checkCommands(const MachOFile& file) {
    for (std::uint32_t cmd : file.loadCommands) {
        if (knownCommand(cmd)) continue;
        throw LoadRefused((cmd & kRequiredByDyld) ? "unknown required load command " + hex32(cmd)
                                                  : "unknown load command " + hex32(cmd));
    }
}

std::uint32_t big32(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) throw std::out_of_range("blob");
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

std::array<std::uint8_t, kSha1Size> sha1(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, kSha1Size> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1 ||
        size != kSha1Size)
        throw std::runtime_error("SHA-1 unavailable");
    return digest;
}

// A blob of the SuperBlob: its bytes, as long as its own length field says, inside the signature.
std::span<const std::uint8_t> blobAt(std::span<const std::uint8_t> signature,
                                     std::uint32_t offset) {
    const std::uint32_t length = big32(signature, offset + 4);
    if (length < 8 || length > signature.size() - offset) throw std::out_of_range("blob");
    return signature.subspan(offset, length);
}

// Answers the reason the signature fails, or an empty text when it holds.
std::string signatureFault(const MachOFile& file) {
    if (file.signatureSize == 0) return "no code signature";
    const auto signature = std::span(file.bytes).subspan(file.signatureOffset, file.signatureSize);
    if (big32(signature, 0) != kSuperBlobMagic) return "not a SuperBlob";
    const auto superBlob = blobAt(signature, 0);
    const std::uint32_t count = big32(superBlob, 8);
    if (count > (superBlob.size() - 12) / 8) return "SuperBlob index past its end";
    std::map<std::uint32_t, std::span<const std::uint8_t>> slots;
    for (std::uint32_t i = 0; i < count; ++i)
        slots.emplace(big32(superBlob, 12 + 8 * i),
                      blobAt(superBlob, big32(superBlob, 16 + 8 * i)));
    if (!slots.contains(kCodeDirectorySlot)) return "no CodeDirectory";

    const auto directory = slots.at(kCodeDirectorySlot);
    if (big32(directory, 0) != kCodeDirectoryMagic) return "slot 0 is not a CodeDirectory";
    if (directory.size() < 44) return "CodeDirectory too short";
    const std::uint32_t version = big32(directory, 8);
    const std::uint32_t hashOffset = big32(directory, 16), specialSlots = big32(directory, 24);
    const std::uint32_t codeSlots = big32(directory, 28), codeLimit = big32(directory, 32);
    const std::uint8_t hashSize = directory[36], hashType = directory[37],
                       pageShift = directory[39];
    if (version < 0x20001 || version > 0x20100) return "CodeDirectory version " + hex32(version);
    if (version >= 0x20100 && big32(directory, 44) != 0) return "scattered code";
    if (hashType != 1 || hashSize != kSha1Size) return "not a SHA-1 CodeDirectory";
    if (pageShift != 12) return "page size not 4 KiB";
    if (codeLimit != file.signatureOffset) return "code limit is not the signature's offset";
    if (codeSlots != (std::uint64_t(codeLimit) + kPageSize - 1) / kPageSize)
        return "code slots do not cover the code";
    if (hashOffset < std::uint64_t(specialSlots) * kSha1Size ||
        std::uint64_t(hashOffset) + std::uint64_t(codeSlots) * kSha1Size > directory.size())
        return "hashes outside the CodeDirectory";

    auto hashHolds = [&](std::uint64_t at, std::span<const std::uint8_t> bytes) {
        const auto digest = sha1(bytes);
        return std::memcmp(directory.data() + at, digest.data(), kSha1Size) == 0;
    };
    for (std::uint32_t page = 0; page < codeSlots; ++page) {
        const std::size_t start = std::size_t(page) * kPageSize;
        const auto bytes = std::span(file.bytes)
                               .subspan(start, std::min<std::size_t>(kPageSize, codeLimit - start));
        if (!hashHolds(hashOffset + std::uint64_t(page) * kSha1Size, bytes))
            return "page " + std::to_string(page) + " hash mismatch";
    }
    for (std::uint32_t special : {kRequirementsSlot, kEntitlementsSlot}) {
        if (!slots.contains(special)) continue;
        if (special > specialSlots)
            return "special slot " + std::to_string(special) + " not hashed";
        if (!hashHolds(hashOffset - std::uint64_t(special) * kSha1Size, slots.at(special)))
            return "special slot " + std::to_string(special) + " hash mismatch";
    }
    return "";
}

void checkSignature(const MachOFile& file, std::string_view path) {
    std::string fault;
    try {
        fault = signatureFault(file);
    } catch (const std::out_of_range&) {
        fault = "blob past the signature's end";
    }
    // dyld names no detail: the kernel's refusal reaches it as a failed fcntl.
    if (!fault.empty()) throw LoadRefused("code signature invalid for '" + std::string(path) + "'");
}

void checkLibraries(const MachOFile& file, std::string_view path,
                    const PlatformLibraries& platform) {
    for (const LinkedLibrary& library : file.libraries) {
        const auto found = platform.find(library.installName);
        if (found == platform.end()) {
            if (library.weak) continue;
            throw LoadRefused("Library not loaded: " + library.installName + ", referenced from: " +
                              std::string(path) + ", reason: image not found");
        }
        // A weak link to an incompatible library is no link, as dyld treats it.
        if (found->second.compatibilityVersion < library.compatibilityVersion && !library.weak)
            throw LoadRefused("Incompatible library version: " + std::string(leaf(path)) +
                              " requires version " + dottedVersion(library.compatibilityVersion) +
                              " or later, but " + std::string(leaf(library.installName)) +
                              " provides version " +
                              dottedVersion(found->second.compatibilityVersion));
    }
}

std::uint32_t parseVersion(const std::string& text) {
    std::istringstream in(text);
    unsigned long parts[3];
    char dot1 = 0, dot2 = 0;
    if (!(in >> parts[0] >> dot1 >> parts[1] >> dot2 >> parts[2]) || dot1 != '.' || dot2 != '.' ||
        !in.eof() || parts[0] > 0xffff || parts[1] > 0xff || parts[2] > 0xff)
        throw std::invalid_argument("not a version x.y.z: " + text);
    return std::uint32_t(parts[0] << 16 | parts[1] << 8 | parts[2]);
}

}  // namespace

PlatformLibraries readPlatformLibraries(std::string_view text) {
    PlatformLibraries libraries;
    std::istringstream in{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
        try {
            if (columns.size() != 5)
                throw std::invalid_argument("expected 5 tab-separated columns");
            if (columns[1].empty() || columns[1][0] != '/')
                throw std::invalid_argument("install name not absolute");
            libraries[columns[1]] = {parseVersion(columns[2]), parseVersion(columns[3])};
        } catch (const std::invalid_argument& wrong) {
            throw std::invalid_argument("platform libraries line " + std::to_string(number) + ": " +
                                        wrong.what());
        }
    }
    return libraries;
}

const PlatformLibraries& platformLibraries() {
    static const PlatformLibraries table = readPlatformLibraries(platformLibrariesTable());
    return table;
}

void checkLoaderRules(const MachOFile& file, std::string_view path,
                      const PlatformLibraries& platform) {
    checkCpu(file);
    checkCommands(file);
    checkSignature(file, path);
    checkLibraries(file, path, platform);
}

}  // namespace device::machine
