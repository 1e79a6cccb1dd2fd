#include "phone/signer/MachOSigner.h"

#include <cstring>
#include <string>

#include "phone/signer/CodeSignature.h"

namespace signer {
namespace {

constexpr std::uint32_t kMachOMagic64 = 0xfeedfacf;
constexpr std::uint32_t kFatMagic = 0xcafebabe;  // as read little-endian: 0xbebafeca
constexpr std::uint32_t kCpuTypeArm64 = 0x0100000c;
constexpr std::uint32_t kSegment64 = 0x19;
constexpr std::uint32_t kCodeSignature = 0x1d;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kSegmentNameOffset = 8;
constexpr std::size_t kSegmentVmSizeOffset = 32;
constexpr std::size_t kSegmentFileOffset = 40;
constexpr std::size_t kSegmentFileSizeOffset = 48;
constexpr std::size_t kSegmentCommandSize = 72;
constexpr std::uint64_t kSegmentAlignment = 0x4000;  // arm64's 16 KiB pages

template <typename T>
T read(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void write(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Where the commands that the signer edits sit in the file; an offset of 0 (inside the header)
// stands for a command not found.
struct Layout {
    std::size_t signatureCommand = 0;
    std::uint32_t signatureOffset = 0, signatureSize = 0;
    std::size_t linkEditCommand = 0;
    std::uint64_t linkEditFileOffset = 0, linkEditFileSize = 0;
};

void checkHeader(std::span<const std::uint8_t> file) {
    if (file.size() > kLargestFile) throw SigningRefused("larger than any deliverable can be");
    if (file.size() < kHeaderSize) throw SigningRefused("too short for a Mach-O header");
    const auto magic = read<std::uint32_t>(file, 0);
    if (magic == __builtin_bswap32(kFatMagic)) {
        throw SigningRefused("a fat file: sign each thin slice before joining them");
    }
    if (magic != kMachOMagic64) throw SigningRefused("not a 64-bit Mach-O file");
    if (read<std::uint32_t>(file, 4) != kCpuTypeArm64) throw SigningRefused("not an arm64 file");
}

void noteSegment(std::span<const std::uint8_t> file, std::size_t at, std::uint32_t size,
                 Layout& layout) {
    if (size < kSegmentCommandSize) throw SigningRefused("a segment command too short");
    char name[17] = {};
    std::memcpy(name, file.data() + at + kSegmentNameOffset, 16);
    if (std::string(name) != "__LINKEDIT") return;
    if (layout.linkEditCommand != 0) throw SigningRefused("two __LINKEDIT segments");
    layout.linkEditCommand = at;
    layout.linkEditFileOffset = read<std::uint64_t>(file, at + kSegmentFileOffset);
    layout.linkEditFileSize = read<std::uint64_t>(file, at + kSegmentFileSizeOffset);
}

Layout readLayout(std::span<const std::uint8_t> file) {
    const auto count = read<std::uint32_t>(file, 16);
    const auto commandsSize = read<std::uint32_t>(file, 20);
    if (kHeaderSize + std::uint64_t{commandsSize} > file.size()) {
        throw SigningRefused("the load commands run past the end of the file");
    }
    const std::size_t end = kHeaderSize + commandsSize;
    Layout layout;
    std::size_t at = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 8 > end)
            throw SigningRefused("load command " + std::to_string(i) + " runs past the commands");
        const auto cmd = read<std::uint32_t>(file, at);
        const auto size = read<std::uint32_t>(file, at + 4);
        if (size < 8 || size % 8 != 0 || size > end - at) {
            throw SigningRefused("load command " + std::to_string(i) + " has a bad size");
        }
        if (cmd == kCodeSignature) {
            if (layout.signatureCommand != 0) {
                throw SigningRefused("two LC_CODE_SIGNATURE commands");
            }
            if (size != 16) throw SigningRefused("an LC_CODE_SIGNATURE of the wrong size");
            layout.signatureCommand = at;
            layout.signatureOffset = read<std::uint32_t>(file, at + 8);
            layout.signatureSize = read<std::uint32_t>(file, at + 12);
        } else if (cmd == kSegment64) {
            noteSegment(file, at, size, layout);
        }
        at += size;
    }
    if (layout.signatureCommand == 0) {
        throw SigningRefused("no LC_CODE_SIGNATURE to replace: link with a signature");
    }
    if (layout.linkEditCommand == 0) throw SigningRefused("no __LINKEDIT segment");
    return layout;
}

void checkSignaturePlace(std::span<const std::uint8_t> file, const Layout& layout) {
    const std::uint64_t signatureEnd = std::uint64_t{layout.signatureOffset} + layout.signatureSize;
    if (signatureEnd > file.size())
        throw SigningRefused("the signature runs past the end of the file");
    if (signatureEnd < file.size()) throw SigningRefused("bytes after the signature");
    if (layout.signatureOffset % 16 != 0)
        throw SigningRefused("the signature is not 16-byte aligned");
    if (layout.signatureOffset < kHeaderSize + read<std::uint32_t>(file, 20)) {
        throw SigningRefused("the signature overlaps the load commands");
    }
    if (layout.linkEditFileOffset > layout.signatureOffset ||
        layout.linkEditFileOffset + layout.linkEditFileSize != file.size()) {
        throw SigningRefused("the signature is not at the end of __LINKEDIT");
    }
}

void checkIdentifier(std::string_view identifier) {
    if (identifier.empty()) throw SigningRefused("an empty identifier");
    for (char c : identifier) {
        if (c <= ' ' || c > '~')
            throw SigningRefused("an identifier with a character not printable ASCII");
    }
}

}  // namespace

std::vector<std::uint8_t> signMachO(std::span<const std::uint8_t> file,
                                    std::string_view identifier) {
    checkIdentifier(identifier);
    checkHeader(file);
    const Layout layout = readLayout(file);
    checkSignaturePlace(file, layout);

    // The commands are edited first: they lie in the first page, which the signature covers.
    const std::size_t codeLimit = layout.signatureOffset;
    const std::size_t size = signatureSize(codeLimit, identifier);
    std::vector<std::uint8_t> result(file.begin(), file.begin() + codeLimit);
    write<std::uint32_t>(result, layout.signatureCommand + 12, std::uint32_t(size));
    const std::uint64_t linkEditSize = codeLimit + size - layout.linkEditFileOffset;
    write<std::uint64_t>(result, layout.linkEditCommand + kSegmentFileSizeOffset, linkEditSize);
    write<std::uint64_t>(result, layout.linkEditCommand + kSegmentVmSizeOffset,
                         (linkEditSize + kSegmentAlignment - 1) & ~(kSegmentAlignment - 1));
    const std::vector<std::uint8_t> signature = adHocSignature(result, identifier);
    result.insert(result.end(), signature.begin(), signature.end());
    return result;
}

}  // namespace signer
