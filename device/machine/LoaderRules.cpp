// The rules that a library of the phone build must meet before the loader maps and links it,
// judged from the file's bytes as the iOS 7/8 kernel and dyld judge them, in their order: the
// code signature that dyld registers with the kernel, the segments' placement, the load commands,
// then each linked library's compatibility version.
//
// The code signature is a SuperBlob (big-endian, magic 0xfade0cc0: length, count, then count
// {slot type, offset} entries) at LC_CODE_SIGNATURE's offset. The kernel checks only that its
// blobs lie inside it and that the CodeDirectory (slot 0, magic 0xfade0c02) is sound: SHA-1
// (hash type 1, 20-byte hashes), 4 KiB pages, its hashes, scatter list, identifier and team
// identifier inside it. It reads no version (0x20100 adds the scatter list, 0x20200 the team
// identifier) and no special slot of a library: the requirements and Info.plist hashes are not
// checked at all, the entitlements' only for a main executable. A page's hash is checked only
// when the page is paged in, so a wrong one is no refusal: it is a verdict that the machine
// carries out at the page's first touch.
#include "device/machine/LoaderRules.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace device::machine {

// The text of phone/PlatformLibraries.tsv, compiled in at build time.
std::string_view platformLibrariesTable();

namespace {

constexpr std::uint32_t kRequiredByDyld = 0x80000000;
constexpr std::uint32_t kSuperBlobMagic = 0xfade0cc0, kCodeDirectoryMagic = 0xfade0c02;
constexpr std::uint32_t kCodeDirectorySlot = 0;
constexpr std::size_t kSha1Size = 20, kPageSize = 4096, kPageShift = 12;

// The commands with the LC_REQ_DYLD bit that the iOS 7 and 8 dyld know: LC_LOAD_WEAK_DYLIB,
// LC_RPATH, LC_REEXPORT_DYLIB, LC_DYLD_INFO_ONLY, LC_LOAD_UPWARD_DYLIB and LC_MAIN. Later ones
// (the chained fixups, the separate export trie) they do not.
bool knownRequiredCommand(std::uint32_t cmd) {
    static const std::set<std::uint32_t> known = {0x80000018, 0x8000001c, 0x8000001f,
                                                  0x80000022, 0x80000023, 0x80000028};
    return known.contains(cmd);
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

// Only a load command that dyld must understand (the LC_REQ_DYLD bit) and does not is refused;
// any other it does not know it passes over.
void checkCommands(const MachOFile& file, std::string_view path) {
    for (std::uint32_t cmd : file.loadCommands) {
        if (!(cmd & kRequiredByDyld) || knownRequiredCommand(cmd)) continue;
        const std::string name(leaf(path));
        if (file.minimumOs != 0)
            throw LoadRefused("cannot load '" + name + "' because it was built for OS version " +
                              std::to_string(file.minimumOs >> 16) + "." +
                              std::to_string((file.minimumOs >> 8) & 0xff) + " (load command " +
                              hex32(cmd) + " is unknown)");
        throw LoadRefused("cannot load '" + name + "' (load command " + hex32(cmd) +
                          " is unknown)");
    }
}

// iOS 8's dyld maps an arm64 image in 16 KiB pages: each segment must start at or past the
// 16 KiB page end of those before it, which also refuses overlapping segments. iOS 7's maps in
// 4 KiB pages and checks nothing: a later segment is laid over an earlier one.
void checkPlacement(const MachOFile& file, DyldRelease dyld) {
    if (dyld != DyldRelease::iOS8) return;
    constexpr std::uint64_t kPage16K = 0x4000;
    std::uint64_t high = 0;
    for (const Segment& segment : file.segments) {
        if (segment.vmSize == 0) continue;
        if (segment.vmAddress < high) throw LoadRefused("can't map segments into 16KB pages");
        high =
            std::max(high, (segment.vmAddress + segment.vmSize + kPage16K - 1) & ~(kPage16K - 1));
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

// A blob that starts `offset` into `within`: its bytes, as long as its own length field says.
std::span<const std::uint8_t> blobAt(std::span<const std::uint8_t> within, std::uint32_t offset) {
    if (offset > within.size()) throw std::out_of_range("blob");
    const auto rest = within.subspan(offset);
    if (rest.size() < 8 || big32(rest, 4) > rest.size()) throw std::out_of_range("blob");
    return rest.first(big32(rest, 4));
}

// A NUL-terminated string at `offset` of the directory, when the offset is not 0.
bool stringFits(std::span<const std::uint8_t> directory, std::uint32_t offset) {
    if (offset == 0) return true;
    if (offset > directory.size()) return false;
    return std::find(directory.begin() + offset, directory.end(), 0) != directory.end();
}

// The CodeDirectory's fields that the kernel reads.
struct CodeDirectory {
    std::span<const std::uint8_t> bytes;
    std::uint32_t version = 0, hashOffset = 0, identOffset = 0, specialSlots = 0, codeSlots = 0,
                  codeLimit = 0, scatterOffset = 0, teamOffset = 0;
    std::uint8_t hashSize = 0, hashType = 0, pageShift = 0;

    explicit CodeDirectory(std::span<const std::uint8_t> blob) : bytes(blob) {
        version = big32(blob, 8);
        hashOffset = big32(blob, 16);
        identOffset = big32(blob, 20);
        specialSlots = big32(blob, 24);
        codeSlots = big32(blob, 28);
        codeLimit = big32(blob, 32);
        hashSize = blob[36];
        hashType = blob[37];
        pageShift = blob[39];
        if (version >= kSupportsScatter) scatterOffset = big32(blob, 44);
        if (version >= kSupportsTeamId) teamOffset = big32(blob, 48);
    }
    bool scattered() const { return scatterOffset != 0; }
    std::uint32_t scatterWord(std::size_t entry, std::size_t word) const {
        return big32(bytes, scatterOffset + 16 * entry + 4 * word);
    }

    static constexpr std::uint32_t kSupportsScatter = 0x20100, kSupportsTeamId = 0x20200;
};

// The kernel's soundness check of the CodeDirectory (cs_validate_codedirectory).
bool directoryIsSound(const CodeDirectory& cd) {
    constexpr std::size_t kFixedSize = 44;  // the fields up to the platform byte
    const std::size_t length = cd.bytes.size();
    if (length < kFixedSize || big32(cd.bytes, 0) != kCodeDirectoryMagic) return false;
    if (cd.hashSize != kSha1Size || cd.pageShift != kPageShift || cd.hashType != 1) return false;
    if (length < cd.hashOffset || cd.hashOffset / kSha1Size < cd.specialSlots) return false;
    if ((length - cd.hashOffset) / kSha1Size < cd.codeSlots) return false;
    if (cd.scattered()) {
        if (length < cd.scatterOffset) return false;
        std::uint32_t pages = 0;
        for (std::size_t entry = 0;; ++entry) {
            if (cd.scatterOffset + 16 * (entry + 1) > length) return false;
            const std::uint32_t count = cd.scatterWord(entry, 0);
            if (count == 0) break;
            if (pages + count < pages) return false;
            pages += count;
        }
    }
    return stringFits(cd.bytes, cd.identOffset) && stringFits(cd.bytes, cd.teamOffset);
}

// Where the hash of a page lies in the directory (xnu's hashes()), or nothing for no hash.
std::optional<std::size_t> hashOf(const CodeDirectory& cd, std::uint32_t page) {
    std::uint64_t index = page;
    if (cd.scattered()) {
        std::uint64_t first = 0, base = 0;
        for (std::size_t entry = 0;; ++entry) {
            if (cd.scatterOffset + 16 * (entry + 1) > cd.bytes.size()) return std::nullopt;
            const std::uint32_t count = cd.scatterWord(entry, 0), next = cd.scatterWord(entry, 1);
            if (count == 0 || (first > 0 && next <= base) || next > page) return std::nullopt;
            base = next;
            if (base + count >= page) break;
            first += count;
        }
        index = first + (page - base);
    } else if (page >= cd.codeSlots) {
        return std::nullopt;
    }
    const std::uint64_t at = cd.hashOffset + index * kSha1Size;
    if (at + kSha1Size > cd.bytes.size()) return std::nullopt;
    return std::size_t(at);
}

// The kernel's check of the signature blob when dyld registers it (cs_validate_csblob): the
// CodeDirectory it finds, or nothing when it refuses the blob.
std::optional<CodeDirectory> registeredDirectory(std::span<const std::uint8_t> signature) {
    const auto blob = blobAt(signature, 0);
    if (big32(blob, 0) == kCodeDirectoryMagic) {
        CodeDirectory cd(blob);
        return directoryIsSound(cd) ? std::optional(cd) : std::nullopt;
    }
    if (big32(blob, 0) != kSuperBlobMagic || blob.size() < 12) return std::nullopt;
    const std::uint32_t count = big32(blob, 8);
    if ((blob.size() - 12) / 8 < count) return std::nullopt;
    std::optional<CodeDirectory> found;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto sub = blobAt(blob, big32(blob, 16 + 8 * i));
        if (big32(blob, 12 + 8 * i) != kCodeDirectorySlot) continue;
        CodeDirectory cd(sub);
        if (!directoryIsSound(cd)) return std::nullopt;
        found = cd;
    }
    return found;
}

PageVerdicts checkSignature(const MachOFile& file, std::string_view path) {
    PageVerdicts verdicts;
    if (file.signatureSize == 0) return verdicts;  // nothing registered: no page is validated
    const auto signature = std::span(file.bytes).subspan(file.signatureOffset, file.signatureSize);
    std::optional<CodeDirectory> cd;
    try {
        cd = registeredDirectory(signature);
    } catch (const std::out_of_range&) {
        cd.reset();
    }
    // The kernel's refusal reaches dyld as a failed fcntl, which it reports without detail.
    if (!cd) throw LoadRefused("code signature invalid for '" + std::string(path) + "'\n");
    // An empty code range is no blob for the kernel (EINVAL), which dyld only logs.
    // Only pages that the file holds are ever paged in from it; the last is hashed to the code
    // limit, as it reads in memory (zeros past the file's end).
    const std::uint64_t limit = std::min<std::uint64_t>(cd->codeLimit, file.bytes.size());
    const std::uint32_t pages = std::uint32_t((limit + kPageSize - 1) / kPageSize);
    for (std::uint32_t page = 0; page < pages; ++page) {
        const std::size_t start = std::size_t(page) * kPageSize;
        std::array<std::uint8_t, kPageSize> inMemory{};
        const std::size_t held = std::min<std::size_t>(kPageSize, file.bytes.size() - start);
        std::copy_n(file.bytes.begin() + std::ptrdiff_t(start), held, inMemory.begin());
        const auto bytes = std::span(inMemory).first(
            std::min<std::size_t>(kPageSize, std::uint64_t(cd->codeLimit) - start));
        const std::optional<std::size_t> hash = hashOf(*cd, page);
        if (!hash) break;  // this page and those after it have no hash
        verdicts.hashedPages = page + 1;
        if (std::memcmp(cd->bytes.data() + *hash, sha1(bytes).data(), kSha1Size) != 0)
            verdicts.tainted.push_back(page);
    }
    return verdicts;
}

// dyld's wrapper of a dependent library's failure.
[[noreturn]] void libraryNotLoaded(const LinkedLibrary& library, std::string_view path,
                                   const std::string& reason) {
    throw LoadRefused("Library not loaded: " + library.installName +
                          "\n  Referenced from: " + std::string(path) + "\n  Reason: " + reason,
                      LoadRefused::Phase::linking);
}

void checkLibraries(const MachOFile& file, std::string_view path,
                    const PlatformLibraries& platform) {
    for (const LinkedLibrary& library : file.libraries) {
        const auto found = platform.find(library.installName);
        // A weak link to a missing or incompatible library is no link, as dyld treats it.
        if (library.weak) continue;
        if (found == platform.end()) libraryNotLoaded(library, path, "image not found");
        if (found->second.compatibilityVersion < library.compatibilityVersion)
            libraryNotLoaded(library, path,
                             "Incompatible library version: " + std::string(leaf(path)) +
                                 " requires version " +
                                 dottedVersion(library.compatibilityVersion) + " or later, but " +
                                 std::string(leaf(library.installName)) + " provides version " +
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

PageVerdicts checkLoaderRules(const MachOFile& file, std::string_view path,
                              const PlatformLibraries& platform, DyldRelease dyld) {
    PageVerdicts verdicts = checkSignature(file, path);
    checkPlacement(file, dyld);
    checkCommands(file, path);
    checkLibraries(file, path, platform);
    return verdicts;
}

}  // namespace device::machine
