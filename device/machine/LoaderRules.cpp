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
constexpr std::size_t kSha1Size = 20;
// The pages a code signature hashes: 4 KiB in every slice.
constexpr std::size_t kSignedPage = 4096, kSignedPageShift = 12;
// The pages iOS 8's dyld places an image's segments in.
constexpr std::uint64_t kArm64DyldPage = 0x4000, kArm32DyldPage = 0x1000;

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

// iOS 8's dyld places the segments in its own pages, dyld_page_size (ImageLoader.h): 16 KiB for
// an arm64 image, the kernel's 4 KiB for a 32-bit one. Each segment must start at or past the
// page end of those before it, which also refuses overlapping segments; the refusal names 16 KiB
// pages only when they are the cause (assignSegmentAddresses). iOS 7's dyld maps in 4 KiB pages
// and checks nothing: a later segment is laid over an earlier one.
void checkPlacement(const MachOFile& file, DyldRelease dyld) {
    if (dyld != DyldRelease::iOS8) return;
    const std::uint64_t page = file.pointerSize == 8 ? kArm64DyldPage : kArm32DyldPage;
    std::uint64_t high = 0;
    for (const Segment& segment : file.segments) {
        if (segment.vmSize == 0) continue;
        if (segment.vmAddress < high)
            throw LoadRefused(page > kArm32DyldPage ? "can't map segments into 16KB pages"
                                                    : "overlapping segments");
        high = std::max(high, (segment.vmAddress + segment.vmSize + page - 1) & ~(page - 1));
    }
}

std::array<std::uint8_t, kSha1Size> sha1(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, kSha1Size> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1 ||
        size != kSha1Size)
        throw std::runtime_error("SHA-1 unavailable");
    return digest;
}

// A blob of the file's signature. Any fault the kernel finds in it refuses the whole signature,
// and its refusal reaches dyld as a failed fcntl, which dyld reports without detail: each check
// throws that refusal itself.
struct Blob {
    std::span<const std::uint8_t> bytes;
    std::string_view path;

    [[noreturn]] void invalid() const {
        throw LoadRefused("code signature invalid for '" + std::string(path) + "'\n");
    }
    void require(bool sound) const {
        if (!sound) invalid();
    }
    std::size_t size() const { return bytes.size(); }
    std::uint32_t word(std::size_t at) const {
        require(at <= bytes.size() && bytes.size() - at >= 4);
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
               std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    }
    // The blob that starts `offset` into this one: as long as its own length field says.
    Blob at(std::uint32_t offset) const {
        require(offset <= bytes.size() && bytes.size() - offset >= 8);
        const Blob rest{bytes.subspan(offset), path};
        require(rest.word(4) <= rest.size());
        return {rest.bytes.first(rest.word(4)), path};
    }
    // Whether a NUL-terminated string lies at `offset`, when the offset is not 0.
    bool stringFits(std::uint32_t offset) const {
        if (offset == 0) return true;
        if (offset > bytes.size()) return false;
        return std::find(bytes.begin() + offset, bytes.end(), 0) != bytes.end();
    }
};

// The CodeDirectory's fields that the kernel reads.
struct CodeDirectory {
    static constexpr std::uint32_t kSupportsScatter = 0x20100, kSupportsTeamId = 0x20200;
    static constexpr std::size_t kFixedSize = 44;  // the fields up to the platform byte

    Blob blob;
    std::uint32_t version = 0, hashOffset = 0, identOffset = 0, specialSlots = 0, codeSlots = 0,
                  codeLimit = 0, scatterOffset = 0, teamOffset = 0;
    std::uint8_t hashSize = 0, hashType = 0, pageShift = 0;

    explicit CodeDirectory(Blob from) : blob(from) {
        blob.require(blob.size() >= kFixedSize && blob.word(0) == kCodeDirectoryMagic);
        version = blob.word(8);
        hashOffset = blob.word(16);
        identOffset = blob.word(20);
        specialSlots = blob.word(24);
        codeSlots = blob.word(28);
        codeLimit = blob.word(32);
        hashSize = blob.bytes[36];
        hashType = blob.bytes[37];
        pageShift = blob.bytes[39];
        if (version >= kSupportsScatter) scatterOffset = blob.word(44);
        if (version >= kSupportsTeamId) teamOffset = blob.word(48);
    }
    bool scattered() const { return scatterOffset != 0; }
    // Whether the scatter list holds an entry `entry`.
    bool holdsScatter(std::size_t entry) const {
        return scatterOffset + 16 * (entry + 1) <= blob.size();
    }
    std::uint32_t scatterWord(std::size_t entry, std::size_t word) const {
        return blob.word(scatterOffset + 16 * entry + 4 * word);
    }
};

// The kernel's soundness check of the CodeDirectory (cs_validate_codedirectory).
void checkDirectory(const CodeDirectory& cd) {
    const Blob& blob = cd.blob;
    const std::size_t length = blob.size();
    blob.require(cd.hashSize == kSha1Size && cd.pageShift == kSignedPageShift && cd.hashType == 1);
    blob.require(length >= cd.hashOffset && cd.hashOffset / kSha1Size >= cd.specialSlots);
    blob.require((length - cd.hashOffset) / kSha1Size >= cd.codeSlots);
    if (cd.scattered()) {
        blob.require(length >= cd.scatterOffset);
        std::uint32_t pages = 0;
        for (std::size_t entry = 0;; ++entry) {
            blob.require(cd.holdsScatter(entry));
            const std::uint32_t count = cd.scatterWord(entry, 0);
            if (count == 0) break;
            blob.require(pages + count >= pages);
            pages += count;
        }
    }
    blob.require(blob.stringFits(cd.identOffset) && blob.stringFits(cd.teamOffset));
}

// Where the hash of a page lies in the directory (xnu's hashes()), or nothing for no hash.
std::optional<std::size_t> hashOf(const CodeDirectory& cd, std::uint32_t page) {
    std::uint64_t index = page;
    if (cd.scattered()) {
        std::uint64_t first = 0, base = 0;
        for (std::size_t entry = 0;; ++entry) {
            if (!cd.holdsScatter(entry)) return std::nullopt;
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
    if (at + kSha1Size > cd.blob.size()) return std::nullopt;
    return std::size_t(at);
}

// The kernel's check of the signature blob when dyld registers it (cs_validate_csblob): the
// CodeDirectory it finds; it refuses a blob without one.
CodeDirectory registeredDirectory(const Blob& signature) {
    const Blob blob = signature.at(0);
    if (blob.word(0) == kCodeDirectoryMagic) {
        const CodeDirectory cd(blob);
        checkDirectory(cd);
        return cd;
    }
    blob.require(blob.word(0) == kSuperBlobMagic && blob.size() >= 12);
    const std::uint32_t count = blob.word(8);
    blob.require((blob.size() - 12) / 8 >= count);
    std::optional<CodeDirectory> found;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Blob sub = blob.at(blob.word(16 + 8 * i));
        if (blob.word(12 + 8 * i) != kCodeDirectorySlot) continue;
        found.emplace(sub);
        checkDirectory(*found);
    }
    if (!found) blob.invalid();
    return *found;
}

// The file's pages as the kernel pages them in: only those the file holds, each hashed to the
// code limit as it reads in memory (zeros past the file's end).
PageVerdicts pageVerdicts(const MachOFile& file, const CodeDirectory& cd) {
    PageVerdicts verdicts;
    const std::uint64_t limit = std::min<std::uint64_t>(cd.codeLimit, file.bytes.size());
    const std::uint32_t pages = std::uint32_t((limit + kSignedPage - 1) / kSignedPage);
    for (std::uint32_t page = 0; page < pages; ++page) {
        const std::size_t start = std::size_t(page) * kSignedPage;
        std::array<std::uint8_t, kSignedPage> inMemory{};
        const std::size_t held = std::min<std::size_t>(kSignedPage, file.bytes.size() - start);
        std::copy_n(file.bytes.begin() + std::ptrdiff_t(start), held, inMemory.begin());
        const auto bytes = std::span(inMemory).first(
            std::min<std::size_t>(kSignedPage, std::uint64_t(cd.codeLimit) - start));
        const std::optional<std::size_t> hash = hashOf(cd, page);
        if (!hash) break;  // this page and those after it have no hash
        verdicts.hashedPages = page + 1;
        if (std::memcmp(cd.blob.bytes.data() + *hash, sha1(bytes).data(), kSha1Size) != 0)
            verdicts.tainted.push_back(page);
    }
    return verdicts;
}

// The signature is registered per slice: its pages are the slice's own 4 KiB pages, whether the
// image is 64-bit or 32-bit (xnu's code signing knows no other page size in these releases).
PageVerdicts checkSignature(const MachOFile& file, std::string_view path) {
    if (file.signatureSize == 0) return {};  // nothing registered: no page is validated
    const Blob signature{std::span(file.bytes).subspan(file.signatureOffset, file.signatureSize),
                         path};
    // An empty code range is no blob for the kernel (EINVAL), which dyld only logs.
    return pageVerdicts(file, registeredDirectory(signature));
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
