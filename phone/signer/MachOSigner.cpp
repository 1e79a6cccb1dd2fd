#include "phone/signer/MachOSigner.h"

#include <cstring>
#include <string>

#include "phone/signer/CodeSignature.h"

namespace signer {
namespace {

constexpr std::uint32_t kMachOMagic64 = 0xfeedfacf;
constexpr std::uint32_t kMachOMagic32 = 0xfeedface;
constexpr std::uint32_t kFatMagic = 0xcafebabe;  // big-endian, as every field of a fat header
constexpr std::uint32_t kCpuTypeArm64 = 0x0100000c;
constexpr std::uint32_t kCpuTypeArm = 0x0000000c;
constexpr std::uint32_t kCodeSignature = 0x1d;
constexpr std::uint32_t kSignatureCommandSize = 16;
constexpr std::size_t kSegmentNameOffset = 8;
constexpr std::size_t kFatHeaderSize = 8, kFatArchSize = 20;
constexpr std::uint32_t kMostSlices = 4;
constexpr std::uint32_t kLargestSliceAlignment = 15;  // log2; lipo aligns at most to 2^14

// What differs between the 64-bit and the 32-bit files: the header, the segment command and
// its fields, the section entries, and the page size that __LINKEDIT's memory is rounded to.
struct Format {
    std::size_t header;
    std::uint32_t segmentCommand;
    std::size_t segmentCommandSize;
    std::size_t vmSize, fileOffset, fileSize, sectionCount;  // within a segment command
    std::size_t sectionSize, sectionFileOffset;              // of one section entry
    bool wide;                                               // the fields above are 64-bit
    std::uint64_t pageSize;
};
constexpr Format kArm64Format{32, 0x19, 72, 32, 40, 48, 64, 80, 48, true, 0x4000};
constexpr Format kArmFormat{28, 0x1, 56, 28, 32, 36, 48, 68, 40, false, 0x1000};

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

std::uint32_t readBig(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return __builtin_bswap32(read<std::uint32_t>(bytes, offset));
}
void writeBig(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    write<std::uint32_t>(bytes, offset, __builtin_bswap32(value));
}

std::uint64_t readField(std::span<const std::uint8_t> file, std::size_t at, const Format& f) {
    return f.wide ? read<std::uint64_t>(file, at) : read<std::uint32_t>(file, at);
}
void writeField(std::vector<std::uint8_t>& file, std::size_t at, std::uint64_t value,
                const Format& f) {
    if (f.wide) {
        write<std::uint64_t>(file, at, value);
    } else {
        write<std::uint32_t>(file, at, std::uint32_t(value));
    }
}

// Where the commands that the signer edits sit in the file; an offset of 0 (inside the header)
// stands for a command not found.
struct Layout {
    std::size_t commandsEnd = 0;
    std::size_t signatureCommand = 0;
    std::uint32_t signatureOffset = 0, signatureSize = 0;
    std::size_t linkEditCommand = 0;
    std::uint64_t linkEditFileOffset = 0, linkEditFileSize = 0;
    std::uint64_t firstSectionOffset = UINT64_MAX;  // where the code after the commands starts
};

const Format& checkHeader(std::span<const std::uint8_t> file) {
    if (file.size() < kArm64Format.header) throw SigningRefused("too short for a Mach-O header");
    const auto magic = read<std::uint32_t>(file, 0);
    if (magic != kMachOMagic64 && magic != kMachOMagic32) {
        throw SigningRefused("not a Mach-O file");
    }
    const auto cpu = read<std::uint32_t>(file, 4);
    if (magic == kMachOMagic64 && cpu == kCpuTypeArm64) return kArm64Format;
    if (magic == kMachOMagic32 && cpu == kCpuTypeArm) return kArmFormat;
    throw SigningRefused("not an arm64 or armv7 file");
}

void noteSegment(std::span<const std::uint8_t> file, std::size_t at, std::uint32_t size,
                 const Format& format, Layout& layout) {
    if (size < format.segmentCommandSize) throw SigningRefused("a segment command too short");
    const auto sections = read<std::uint32_t>(file, at + format.sectionCount);
    if ((size - format.segmentCommandSize) / format.sectionSize < sections) {
        throw SigningRefused("a segment's sections run past its command");
    }
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::size_t section = at + format.segmentCommandSize + i * format.sectionSize;
        const auto offset = read<std::uint32_t>(file, section + format.sectionFileOffset);
        if (offset != 0 && offset < layout.firstSectionOffset) layout.firstSectionOffset = offset;
    }
    char name[17] = {};
    std::memcpy(name, file.data() + at + kSegmentNameOffset, 16);
    if (std::string(name) != "__LINKEDIT") return;
    if (layout.linkEditCommand != 0) throw SigningRefused("two __LINKEDIT segments");
    layout.linkEditCommand = at;
    layout.linkEditFileOffset = readField(file, at + format.fileOffset, format);
    layout.linkEditFileSize = readField(file, at + format.fileSize, format);
}

Layout readLayout(std::span<const std::uint8_t> file, const Format& format) {
    const auto count = read<std::uint32_t>(file, 16);
    const auto commandsSize = read<std::uint32_t>(file, 20);
    if (format.header + std::uint64_t{commandsSize} > file.size()) {
        throw SigningRefused("the load commands run past the end of the file");
    }
    const std::size_t end = format.header + commandsSize;
    Layout layout;
    layout.commandsEnd = end;
    std::size_t at = format.header;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 8 > end)
            throw SigningRefused("load command " + std::to_string(i) + " runs past the commands");
        const auto cmd = read<std::uint32_t>(file, at);
        const auto size = read<std::uint32_t>(file, at + 4);
        if (size < 8 || size % 4 != 0 || (format.wide && size % 8 != 0) || size > end - at) {
            throw SigningRefused("load command " + std::to_string(i) + " has a bad size");
        }
        if (cmd == kCodeSignature) {
            if (layout.signatureCommand != 0) {
                throw SigningRefused("two LC_CODE_SIGNATURE commands");
            }
            if (size != kSignatureCommandSize)
                throw SigningRefused("an LC_CODE_SIGNATURE of the wrong size");
            layout.signatureCommand = at;
            layout.signatureOffset = read<std::uint32_t>(file, at + 8);
            layout.signatureSize = read<std::uint32_t>(file, at + 12);
        } else if (cmd == format.segmentCommand) {
            noteSegment(file, at, size, format, layout);
        }
        at += size;
    }
    if (layout.linkEditCommand == 0) throw SigningRefused("no __LINKEDIT segment");
    return layout;
}

// A file that the linker wrote without a signature (the armv7 linker writes none) gets an
// LC_CODE_SIGNATURE after its last command, in the zeros that the linker left before the first
// section, naming an empty signature at the end of __LINKEDIT, 16-byte aligned.
std::vector<std::uint8_t> withSignatureCommand(std::span<const std::uint8_t> file,
                                               const Format& format, const Layout& layout) {
    if (layout.linkEditFileOffset + layout.linkEditFileSize != file.size()) {
        throw SigningRefused("__LINKEDIT does not end the file");
    }
    const std::size_t room = layout.commandsEnd + kSignatureCommandSize;
    if (room > layout.firstSectionOffset || room > file.size()) {
        throw SigningRefused("no room after the load commands for an LC_CODE_SIGNATURE");
    }
    for (std::size_t at = layout.commandsEnd; at < room; ++at) {
        if (file[at] != 0) {
            throw SigningRefused("no room after the load commands for an LC_CODE_SIGNATURE");
        }
    }
    const std::size_t codeLimit = (file.size() + 15) & ~std::size_t{15};
    std::vector<std::uint8_t> result(file.begin(), file.end());
    result.resize(codeLimit, 0);
    write<std::uint32_t>(result, layout.commandsEnd, kCodeSignature);
    write<std::uint32_t>(result, layout.commandsEnd + 4, kSignatureCommandSize);
    write<std::uint32_t>(result, layout.commandsEnd + 8, std::uint32_t(codeLimit));
    write<std::uint32_t>(result, layout.commandsEnd + 12, 0);
    write<std::uint32_t>(result, 16, read<std::uint32_t>(file, 16) + 1);
    write<std::uint32_t>(result, 20, read<std::uint32_t>(file, 20) + kSignatureCommandSize);
    writeField(result, layout.linkEditCommand + format.fileSize,
               codeLimit - layout.linkEditFileOffset, format);
    return result;
}

void checkSignaturePlace(std::span<const std::uint8_t> file, const Layout& layout) {
    const std::uint64_t signatureEnd = std::uint64_t{layout.signatureOffset} + layout.signatureSize;
    if (signatureEnd > file.size())
        throw SigningRefused("the signature runs past the end of the file");
    if (signatureEnd < file.size()) throw SigningRefused("bytes after the signature");
    if (layout.signatureOffset % 16 != 0)
        throw SigningRefused("the signature is not 16-byte aligned");
    if (layout.signatureOffset < layout.commandsEnd) {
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

// One thin file: the signature that the linker wrote, or the one added where it wrote none,
// replaced by the one that the iOS 7 and 8 kernels read.
std::vector<std::uint8_t> signThin(std::span<const std::uint8_t> file,
                                   std::string_view identifier) {
    const Format& format = checkHeader(file);
    Layout layout = readLayout(file, format);
    std::vector<std::uint8_t> added;
    if (layout.signatureCommand == 0) {
        added = withSignatureCommand(file, format, layout);
        file = added;
        layout = readLayout(file, format);
    }
    checkSignaturePlace(file, layout);

    // The commands are edited first: they lie in the first page, which the signature covers.
    const std::size_t codeLimit = layout.signatureOffset;
    const std::size_t size = signatureSize(codeLimit, identifier);
    std::vector<std::uint8_t> result(file.begin(), file.begin() + codeLimit);
    write<std::uint32_t>(result, layout.signatureCommand + 12, std::uint32_t(size));
    const std::uint64_t linkEditSize = codeLimit + size - layout.linkEditFileOffset;
    writeField(result, layout.linkEditCommand + format.fileSize, linkEditSize, format);
    writeField(result, layout.linkEditCommand + format.vmSize,
               (linkEditSize + format.pageSize - 1) & ~(format.pageSize - 1), format);
    const std::vector<std::uint8_t> signature = adHocSignature(result, identifier);
    result.insert(result.end(), signature.begin(), signature.end());
    return result;
}

// A fat file: each slice signed as a thin file, then laid out again in the same order, each at
// its own alignment, since signing changes the slices' sizes.
std::vector<std::uint8_t> signFat(std::span<const std::uint8_t> file, std::string_view identifier) {
    if (file.size() < kFatHeaderSize) throw SigningRefused("too short for a fat header");
    const std::uint32_t count = readBig(file, 4);
    if (count == 0 || count > kMostSlices) {
        throw SigningRefused("a fat file of " + std::to_string(count) + " slices, not 1 to " +
                             std::to_string(kMostSlices));
    }
    const std::size_t headerSize = kFatHeaderSize + std::size_t{count} * kFatArchSize;
    if (headerSize > file.size())
        throw SigningRefused("the fat header runs past the end of the file");
    std::vector<std::uint8_t> result(headerSize, 0);
    writeBig(result, 0, kFatMagic);
    writeBig(result, 4, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = kFatHeaderSize + i * kFatArchSize;
        const std::string slice = "slice " + std::to_string(i) + ": ";
        const std::uint32_t offset = readBig(file, entry + 8), size = readBig(file, entry + 12);
        const std::uint32_t alignment = readBig(file, entry + 16);
        if (std::uint64_t{offset} + size > file.size() || offset < headerSize) {
            throw SigningRefused(slice + "outside the file or over the fat header");
        }
        if (alignment > kLargestSliceAlignment) throw SigningRefused(slice + "aligned past 32 KiB");
        std::vector<std::uint8_t> signedSlice;
        try {
            signedSlice = signThin(file.subspan(offset, size), identifier);
        } catch (const SigningRefused& refused) {
            throw SigningRefused(slice + refused.what());
        }
        if (read<std::uint32_t>(signedSlice, 4) != readBig(file, entry)) {
            throw SigningRefused(slice + "its header names another CPU than the fat header");
        }
        const std::size_t step = std::size_t{1} << alignment;
        const std::size_t placed = (result.size() + step - 1) & ~(step - 1);
        if (placed + signedSlice.size() > kLargestFile) {
            throw SigningRefused("larger than any deliverable can be");
        }
        std::memcpy(result.data() + entry, file.data() + entry, 8);  // CPU type and subtype
        writeBig(result, entry + 8, std::uint32_t(placed));
        writeBig(result, entry + 12, std::uint32_t(signedSlice.size()));
        writeBig(result, entry + 16, alignment);
        result.resize(placed, 0);
        result.insert(result.end(), signedSlice.begin(), signedSlice.end());
    }
    return result;
}

}  // namespace

std::vector<std::uint8_t> signMachO(std::span<const std::uint8_t> file,
                                    std::string_view identifier) {
    checkIdentifier(identifier);
    if (file.size() > kLargestFile) throw SigningRefused("larger than any deliverable can be");
    if (file.size() >= 4 && readBig(file, 0) == kFatMagic) return signFat(file, identifier);
    return signThin(file, identifier);
}

}  // namespace signer
