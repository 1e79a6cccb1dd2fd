// The Mach-O reader of the phone build's loader. It is our own, not LLVM's Object library: the
// loader needs two architectures, one file layout (dyld-info tables, as linked for iOS 7) and a
// few hundred lines of reading, where LLVM would add a 100 MB development package to the build
// and a reader that trusts more of its input than a loader may. Every offset, count and length
// read from the file is checked against the slice before it is used, so a hostile file is
// refused with a reason and never read past its end or made to allocate more than its size.
#include "device/machine/MachOFile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace device::machine {
namespace {

constexpr std::uint32_t kMachMagic64 = 0xfeedfacf, kMachCigam64 = 0xcffaedfe;
constexpr std::uint32_t kMachMagic = 0xfeedface, kMachCigam = 0xcefaedfe;
// The fat header that these releases' dyld reads; it knows no 64-bit one (0xcafebabf), which it
// reads as a file of an unknown type.
constexpr std::uint32_t kFatMagic = 0xcafebabe;
constexpr std::uint32_t kCpuTypeArm = 12, kCpuTypeArm64 = 0x0100000c;

// The sizes of the structures that differ between the two word sizes.
struct Layout {
    std::size_t header, segmentCommand, section, nlist;
};
constexpr Layout kLayout64{32, 72, 80, 16}, kLayout32{28, 56, 68, 12};

const Layout& layoutOf(const MachOFile& file) {
    return file.pointerSize == 8 ? kLayout64 : kLayout32;
}

enum Command : std::uint32_t {
    kSegment = 0x1,
    kSymtab = 0x2,
    kLoadDylib = 0xc,
    kIdDylib = 0xd,
    kSegment64 = 0x19,
    kCodeSignature = 0x1d,
    kLazyLoadDylib = 0x20,
    kDyldInfo = 0x22,
    kVersionMinIphoneos = 0x25,
    kBuildVersion = 0x32,
    kLoadWeakDylib = 0x80000018,
    kReexportDylib = 0x8000001f,
    kDyldInfoOnly = 0x80000022,
    kLoadUpwardDylib = 0x80000023,
};

[[noreturn]] void refuse(const std::string& why) {
    throw LoadRefused(why);
}

// A fault that dyld meets while it links the mapped image: in its rebase and bind opcodes.
[[noreturn]] void refuseLink(const std::string& why) {
    throw LoadRefused(why, LoadRefused::Phase::linking);
}

std::string hexAddress(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// A bounds-checked view of a byte range: every read either fits or refuses the file.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> bytes, std::string what)
        : bytes_(bytes), what_(std::move(what)) {}

    std::size_t size() const { return bytes_.size(); }
    const std::string& what() const { return what_; }
    std::size_t position() const { return position_; }
    bool atEnd() const { return position_ >= bytes_.size(); }
    void seek(std::size_t position) {
        if (position > bytes_.size()) truncated();
        position_ = position;
    }

    template <typename T>
    T little() {
        if (bytes_.size() - position_ < sizeof(T)) truncated();
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= T(bytes_[position_ + i]) << (8 * i);
        position_ += sizeof(T);
        return value;
    }
    std::uint32_t big32() {
        const std::uint32_t value = little<std::uint32_t>();
        return __builtin_bswap32(value);
    }
    std::uint8_t byte() { return little<std::uint8_t>(); }
    // An address or size field: 8 bytes in a 64-bit file, 4 in a 32-bit one.
    std::uint64_t word(std::uint32_t pointerSize) {
        return pointerSize == 8 ? little<std::uint64_t>() : little<std::uint32_t>();
    }

    std::uint64_t uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t b = byte();
            if (shift >= 64 || (shift == 63 && (b & 0x7e) != 0))
                refuse("malformed " + what_ + ": uleb128 too big" + at());
            value |= std::uint64_t(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return value;
        }
    }
    std::int64_t sleb() {
        std::int64_t value = 0;
        unsigned shift = 0;
        std::uint8_t b;
        do {
            b = byte();
            if (shift >= 64) refuse("malformed " + what_ + ": sleb128 too big" + at());
            value |= std::int64_t(std::uint64_t(b & 0x7f) << shift);
            shift += 7;
        } while (b & 0x80);
        if (shift < 64 && (b & 0x40))
            value = std::int64_t(std::uint64_t(value) | ~std::uint64_t(0) << shift);
        return value;
    }
    // A NUL-terminated string that must end inside the range.
    std::string cstring() {
        const auto* start = bytes_.data() + position_;
        const auto* end =
            static_cast<const std::uint8_t*>(std::memchr(start, 0, bytes_.size() - position_));
        if (end == nullptr) refuse("malformed " + what_ + ": string runs past its end" + at());
        position_ += std::size_t(end - start) + 1;
        return std::string(reinterpret_cast<const char*>(start), std::size_t(end - start));
    }
    // A fixed-width name field (segment and section names), NUL-padded.
    std::string fixedName(std::size_t width) {
        if (bytes_.size() - position_ < width) truncated();
        const auto* start = reinterpret_cast<const char*>(bytes_.data() + position_);
        position_ += width;
        return std::string(start, strnlen(start, width));
    }

  private:
    [[noreturn]] void truncated() const { refuse("truncated " + what_ + at()); }
    // Where the reader stands, as dyld's refusals of an opcode table give it.
    std::string at() const {
        return " (" + std::to_string(position_) + "/" + std::to_string(bytes_.size()) + ")";
    }

    std::span<const std::uint8_t> bytes_;
    std::string what_;
    std::size_t position_ = 0;
};

// The range [offset, offset + size) of the slice, or a refusal naming it.
std::span<const std::uint8_t> range(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                    std::uint64_t size, const std::string& what) {
    if (offset > bytes.size() || size > bytes.size() - offset)
        refuse(what + " extends beyond the end of the file (" + std::to_string(offset) + " + " +
               std::to_string(size) + " > " + std::to_string(bytes.size()) + ")");
    return bytes.subspan(std::size_t(offset), std::size_t(size));
}

// The ARM subtypes (CPU_SUBTYPE_ARM_*) that the slice choice names.
constexpr std::uint32_t kArmAll = 0, kArmV4T = 5, kArmV6 = 6, kArmV5TEJ = 7, kArmV7 = 9,
                        kArmV7F = 10, kArmV7S = 11, kArmV7K = 12;

// The subtypes that a 32-bit device runs, best first: dyld's row for the device's own subtype
// (dyld.cpp, kARM). iOS 8's dyld dropped armv7k from the armv7s row; an armv7 device never runs
// armv7s code.
std::vector<std::uint32_t> armSubtypes(const ReadingDevice& device) {
    if (device.cpu == CpuKind::armv7) return {kArmV7, kArmV6, kArmV5TEJ, kArmV4T, kArmAll};
    if (device.dyld == DyldRelease::iOS7)
        return {kArmV7S, kArmV7, kArmV7F, kArmV7K, kArmV6, kArmV5TEJ, kArmV4T, kArmAll};
    return {kArmV7S, kArmV7, kArmV7F, kArmV6, kArmV5TEJ, kArmV4T, kArmAll};
}

std::uint32_t cpuTypeOf(const ReadingDevice& device) {
    return device.cpu == CpuKind::arm64 ? kCpuTypeArm64 : kCpuTypeArm;
}

struct FatArch {
    std::uint32_t cpuType = 0, cpuSubtype = 0;
    std::uint64_t offset = 0, size = 0;
};

std::vector<FatArch> fatArches(Reader& reader, std::size_t fileSize) {
    const std::uint32_t count = reader.big32();
    if (count > fileSize / 20)
        refuse("truncated fat header: " + std::to_string(count) + " slices in " +
               std::to_string(fileSize) + " bytes");
    std::vector<FatArch> arches(count);
    for (FatArch& arch : arches) {
        arch.cpuType = reader.big32();
        arch.cpuSubtype = reader.big32();
        arch.offset = reader.big32();
        arch.size = reader.big32();
        reader.big32();  // alignment
    }
    return arches;
}

// dyld's fatFindBest: on arm64 (which has no subtype lists) the first slice of the CPU type; on
// 32-bit ARM the slice of the best subtype in the device's row, whatever the slices' order.
const FatArch* bestArch(const std::vector<FatArch>& arches, const ReadingDevice& device) {
    const std::uint32_t cpuType = cpuTypeOf(device);
    if (device.cpu == CpuKind::arm64) {
        for (const FatArch& arch : arches)
            if (arch.cpuType == cpuType) return &arch;
        return nullptr;
    }
    for (std::uint32_t subtype : armSubtypes(device))
        for (const FatArch& arch : arches)
            if (arch.cpuType == cpuType && arch.cpuSubtype == subtype) return &arch;
    return nullptr;
}

// The slice of a fat file that the device runs, or a thin file as it is.
std::span<const std::uint8_t> chosenSlice(std::span<const std::uint8_t> file,
                                          const ReadingDevice& device) {
    Reader reader(file, "fat header");
    const std::uint32_t magic = reader.big32();
    if (magic != kFatMagic) return file;
    const std::vector<FatArch> arches = fatArches(reader, file.size());
    const FatArch* best = bestArch(arches, device);
    if (best == nullptr) refuse("no matching architecture in universal wrapper");
    if (best->offset > file.size() || best->size > file.size() - best->offset)
        refuse("truncated fat file.  file length=" + std::to_string(file.size()) +
               ", but needed slice goes to " + std::to_string(best->offset + best->size));
    return file.subspan(std::size_t(best->offset), std::size_t(best->size));
}

struct DyldInfo {
    std::uint32_t rebaseOffset = 0, rebaseSize = 0, bindOffset = 0, bindSize = 0, weakOffset = 0,
                  weakSize = 0, lazyOffset = 0, lazySize = 0, exportOffset = 0, exportSize = 0;
};

struct SymbolTable {
    std::uint32_t symbolOffset = 0, count = 0, stringOffset = 0, stringSize = 0;
};

// Everything the load commands say, before the tables they point to are read.
struct Commands {
    DyldInfo dyldInfo;
    SymbolTable symbolTable;
    bool hasSymbolTable = false, hasDyldInfo = false;
};

// One section of a segment command, in the file's word size.
Section readSection(Reader& command, const Segment& segment, std::uint32_t pointerSize) {
    Section section;
    section.name = command.fixedName(16);
    section.segment = command.fixedName(16);
    section.address = command.word(pointerSize);
    section.size = command.word(pointerSize);
    section.fileOffset = command.little<std::uint32_t>();
    command.little<std::uint32_t>();  // alignment
    command.little<std::uint32_t>();  // relocations
    command.little<std::uint32_t>();
    section.flags = command.little<std::uint32_t>();
    command.seek(command.position() + (pointerSize == 8 ? 12 : 8));  // reserved words
    if (section.address < segment.vmAddress || section.size > segment.vmSize ||
        section.address - segment.vmAddress > segment.vmSize - section.size)
        refuse("section " + section.name + " is outside segment " + segment.name);
    return section;
}

// An LC_SEGMENT_64 of a 64-bit file or an LC_SEGMENT of a 32-bit one, with its sections.
void readSegment(Reader& command, std::uint32_t commandSize, MachOFile& file) {
    const Layout& layout = layoutOf(file);
    const std::uint32_t word = file.pointerSize;
    Segment segment;
    segment.name = command.fixedName(16);
    segment.vmAddress = command.word(word);
    segment.vmSize = command.word(word);
    segment.fileOffset = command.word(word);
    segment.fileSize = command.word(word);
    segment.maxProtection = command.little<std::uint32_t>();
    segment.initProtection = command.little<std::uint32_t>();
    const std::uint32_t sectionCount = command.little<std::uint32_t>();
    command.little<std::uint32_t>();  // flags
    range(file.bytes, segment.fileOffset, segment.fileSize, "segment " + segment.name);
    if (segment.fileSize > segment.vmSize)
        refuse("segment " + segment.name + " filesize exceeds vmsize");
    const std::uint64_t addressEnd = word == 8 ? ~std::uint64_t(0) : 0xffffffffu;
    if (segment.vmSize > addressEnd - segment.vmAddress)
        refuse("segment " + segment.name + " wraps around");
    if ((commandSize - layout.segmentCommand) / layout.section < sectionCount)
        refuse("segment " + segment.name + " load command size too small for its sections");
    for (std::uint32_t i = 0; i < sectionCount; ++i)
        file.sections.push_back(readSection(command, segment, word));
    file.segments.push_back(std::move(segment));
}

void readDylib(Reader& command, std::uint32_t cmd, MachOFile& file) {
    const std::uint32_t nameOffset = command.little<std::uint32_t>();
    command.little<std::uint32_t>();  // timestamp
    LinkedLibrary library;
    library.currentVersion = command.little<std::uint32_t>();
    library.compatibilityVersion = command.little<std::uint32_t>();
    library.weak = cmd == kLoadWeakDylib;
    if (nameOffset < 24)
        refuse("malformed " + command.what() + ": dylib name offset " + std::to_string(nameOffset) +
               " inside the command");
    command.seek(nameOffset);
    library.installName = command.cstring();
    if (cmd == kIdDylib)
        file.installName = std::move(library.installName);
    else if (cmd != kLazyLoadDylib)  // loaded only when first used, which iOS never does
        file.libraries.push_back(std::move(library));
}

void readCommand(Reader& command, std::uint32_t cmd, std::uint32_t size, MachOFile& file,
                 Commands& found) {
    switch (cmd) {
        case kSegment64:
        case kSegment:
            if ((cmd == kSegment64) != (file.pointerSize == 8))
                refuse("malformed mach-o image: wrong LC_SEGMENT[_64] for architecture");
            readSegment(command, size, file);
            break;
        case kLoadDylib:
        case kLoadWeakDylib:
        case kReexportDylib:
        case kLazyLoadDylib:
        case kLoadUpwardDylib:
        case kIdDylib:
            readDylib(command, cmd, file);
            break;
        case kVersionMinIphoneos:
            file.minimumOs = command.little<std::uint32_t>();
            break;
        case kBuildVersion:
            command.little<std::uint32_t>();  // platform
            file.minimumOs = command.little<std::uint32_t>();
            break;
        case kCodeSignature:
            file.signatureOffset = command.little<std::uint32_t>();
            file.signatureSize = command.little<std::uint32_t>();
            range(file.bytes, file.signatureOffset, file.signatureSize, "code signature");
            break;
        case kDyldInfo:
        case kDyldInfoOnly: {
            found.hasDyldInfo = true;
            auto& info = found.dyldInfo;
            for (auto* field : {&info.rebaseOffset, &info.rebaseSize, &info.bindOffset,
                                &info.bindSize, &info.weakOffset, &info.weakSize, &info.lazyOffset,
                                &info.lazySize, &info.exportOffset, &info.exportSize})
                *field = command.little<std::uint32_t>();
            break;
        }
        case kSymtab:
            found.hasSymbolTable = true;
            found.symbolTable = {command.little<std::uint32_t>(), command.little<std::uint32_t>(),
                                 command.little<std::uint32_t>(), command.little<std::uint32_t>()};
            break;
        default:
            break;  // the loader's rules judge the commands this reader does not need
    }
}

// What dyld says of a file that is not a Mach-O of the device's word size: the first eight
// bytes, unless it is a Mach-O of another word size or byte order.
[[noreturn]] void refuseFileType(const MachOFile& file, std::uint32_t magic) {
    if (magic == kMachMagic || magic == kMachCigam || magic == kMachMagic64 ||
        magic == kMachCigam64)
        refuse("mach-o, but wrong architecture");
    std::string text = "unknown file type, first eight bytes:";
    for (std::size_t i = 0; i < 8; ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, " 0x%02X", i < file.bytes.size() ? file.bytes[i] : 0);
        text += byte;
    }
    refuse(text);
}

// dyld's isCompatibleMachO, once the magic is that of the device's word size: the device's CPU
// type, and on 32-bit ARM a subtype in the device's row.
void checkRunnable(const MachOFile& file, const ReadingDevice& device) {
    if (file.cpuType != cpuTypeOf(device)) refuse("mach-o, but wrong architecture");
    if (device.cpu == CpuKind::arm64) return;
    const auto runs = armSubtypes(device);
    if (std::find(runs.begin(), runs.end(), file.cpuSubtype) != runs.end()) return;
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", file.cpuSubtype);
    refuse("incompatible cpu-subtype: " + std::string(text) + " in " + std::string(device.path));
}

// Code signing is always enforced on iOS, so dyld demands that the load commands lie in one
// segment, mapped r-x from the file's start, which no other segment overlaps. iOS 8's dyld also
// refuses that segment when its size is negative as an intptr_t: 2 GiB or more for a 32-bit
// image (sniffLoadCommands, dyld-353).
void checkLoadCommandSegment(const MachOFile& file, DyldRelease dyld) {
    constexpr std::uint32_t kReadExecute = 5;
    const Segment* holder = nullptr;
    for (const Segment& segment : file.segments) {
        if (segment.fileOffset >= file.commandsSize || segment.fileSize == 0) continue;
        if (segment.fileOffset != 0 || segment.fileSize < file.commandsSize + layoutOf(file).header)
            refuse("malformed mach-o image: segment " + segment.name +
                   " does not span all load commands");
        if (segment.initProtection != kReadExecute)
            refuse("malformed mach-o image: load commands found in segment " + segment.name +
                   " with wrong permissions");
        if (holder != nullptr) refuse("load commands in multiple segments");
        const std::uint64_t signBit = std::uint64_t(1) << (8 * file.pointerSize - 1);
        if (dyld == DyldRelease::iOS8 && (segment.vmSize & signBit) != 0)
            refuse("malformed mach-o image: segment load command " + segment.name +
                   " size too large");
        holder = &segment;
    }
    if (holder == nullptr) refuse("load commands not in a segment");
    const std::uint64_t start = holder->vmAddress, end = start + holder->vmSize;
    for (const Segment& segment : file.segments) {
        if (&segment == holder) continue;
        const std::uint64_t low = segment.vmAddress, high = low + segment.vmSize;
        if ((low <= start && high > start) || (low >= start && low < end))
            refuse("malformed mach-o image: segment " + segment.name + " overlaps load commands");
    }
}

// dyld links an image by its LC_DYLD_INFO tables. arm64's dyld has no other way and refuses a
// file without them; 32-bit ARM's would link one by its classic relocations and indirect symbols
// (SUPPORT_CLASSIC_MACHO is __arm__ in ImageLoader.h), which this loader does not read: it
// refuses the file rather than map it unlinked.
void checkCompressed(const MachOFile& file, const Commands& found) {
    if (found.hasDyldInfo) return;
    if (file.pointerSize == 8) refuse("missing LC_DYLD_INFO load command");
    refuse("32-bit image without LC_DYLD_INFO: the device does not link classic relocations");
}

Commands readCommands(MachOFile& file, const ReadingDevice& device) {
    Reader header(file.bytes, "mach header");
    const std::uint32_t magic = header.little<std::uint32_t>();
    if (magic != (device.cpu == CpuKind::arm64 ? kMachMagic64 : kMachMagic))
        refuseFileType(file, magic);
    file.pointerSize = magic == kMachMagic ? 4 : 8;
    file.cpuType = header.little<std::uint32_t>();
    file.cpuSubtype = header.little<std::uint32_t>();
    checkRunnable(file, device);
    file.fileType = header.little<std::uint32_t>();
    const std::uint32_t count = header.little<std::uint32_t>();
    const std::uint32_t commandsSize = header.little<std::uint32_t>();
    file.commandsSize = commandsSize;
    file.flags = header.little<std::uint32_t>();
    const auto commands = range(file.bytes, layoutOf(file).header, commandsSize, "load commands");
    if (count > commandsSize / 8) refuse("malformed mach-o: load commands exceed sizeofcmds");

    Commands found;
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = "load command " + std::to_string(i);
        Reader prefix(commands.subspan(offset), name);
        const std::uint32_t cmd = prefix.little<std::uint32_t>();
        const std::uint32_t size = prefix.little<std::uint32_t>();
        if (size < 8 || size % file.pointerSize != 0 || size > commands.size() - offset)
            refuse("malformed mach-o: load command " + std::to_string(i) + " size is wrong");
        Reader command(commands.subspan(offset, size), name);
        command.seek(8);
        file.loadCommands.push_back(cmd);
        readCommand(command, cmd, size, file, found);
        offset += size;
    }
    checkLoadCommandSegment(file, device.dyld);
    checkCompressed(file, found);
    return found;
}

// The segments as dyld numbers them in the opcode tables: those of a non-zero size, in order.
std::vector<const Segment*> numberedSegments(const MachOFile& file) {
    std::vector<const Segment*> numbered;
    for (const Segment& segment : file.segments)
        if (segment.vmSize != 0) numbered.push_back(&segment);
    return numbered;
}

// Where an opcode table's cursor stands: which of dyld's segments, and how far into it. A 32-bit
// dyld keeps the cursor in a 32-bit word (its uleb128 reads are truncated to uintptr_t), so a
// large step there wraps round as it does on the phone.
struct Cursor {
    const std::vector<const Segment*>& segments;
    const char* setOpcode;  // how dyld names the opcode that picks a segment
    const char* what;       // how dyld names the table in a refusal: "rebase", "binding"
    std::uint32_t pointerSize = 8;
    std::size_t segment = 0;
    std::uint64_t offset = 0;

    void set(std::size_t index, std::uint64_t to) {
        if (index >= segments.size())
            refuseLink(std::string(setOpcode) + " has segment " + std::to_string(index) +
                       " which is too large (0.." + std::to_string(int(segments.size()) - 1) + ")");
        segment = index;
        offset = wrapped(to);
    }
    void advance(std::uint64_t by) { offset = wrapped(offset + by); }
    // A step of `words` slots and `skip` bytes more.
    void step(std::uint64_t words, std::uint64_t skip = 0) { advance(words * pointerSize + skip); }
    std::uint64_t wrapped(std::uint64_t value) const {
        return pointerSize == 8 ? value : value & 0xffffffffu;
    }

    // The slot the cursor names, which must lie whole inside its segment; `at` and `size` are
    // the opcode's place in the table, as dyld's refusal gives them.
    std::uint64_t slot(std::size_t at, std::size_t size) const {
        if (segments.empty()) refuseLink("malformed " + std::string(what) + " opcodes: no segment");
        const Segment& s = *segments[segment];
        if (offset > s.vmSize || s.vmSize - offset < pointerSize)
            refuseLink("malformed " + std::string(what) + " opcodes (" + std::to_string(at) + "/" +
                       std::to_string(size) + "): address " + hexAddress(s.vmAddress + offset) +
                       " is beyond end of segment " + s.name + " (" + hexAddress(s.vmAddress) +
                       " -> " + hexAddress(s.vmAddress + s.vmSize) + ")");
        return s.vmAddress + offset;
    }
};

// Each table may name at most one slot per pointer-sized word of the file: more would only be
// repeats, and a bound keeps a hostile count from exhausting memory or looping for ever.
void checkSlotCount(const MachOFile& file, std::size_t slots, const std::string& table) {
    if (slots > file.bytes.size() / file.pointerSize)
        refuse("malformed " + table + ": more slots than the file has words");
}

std::span<const std::uint8_t> table(const MachOFile& file, std::uint32_t offset, std::uint32_t size,
                                    const std::string& what) {
    return range(file.bytes, offset, size, what);
}

// Whether a rebase or bind type is one dyld writes as a pointer: type 1 always; in a 32-bit file
// also type 2, a 32-bit absolute address, which dyld's rebaseAt and bindLocation write as the
// same 4-byte word.
bool isPointerType(std::uint8_t type, const MachOFile& file) {
    return type == 1 || (type == 2 && file.pointerSize == 4);
}

void readRebases(MachOFile& file, const DyldInfo& info) {
    const std::string name = "rebase opcodes";
    Reader ops(table(file, info.rebaseOffset, info.rebaseSize, name), name);
    const auto segments = numberedSegments(file);
    Cursor cursor{segments, "REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB", "rebase",
                  file.pointerSize};
    // Rebases `times` slots, each followed by `skip` bytes more.
    auto rebase = [&](std::uint64_t times, std::uint64_t skip) {
        for (std::uint64_t i = 0; i < times; ++i) {
            checkSlotCount(file, file.rebases.size() + 1, name);
            file.rebases.push_back(cursor.slot(ops.position(), ops.size()));
            cursor.step(1, skip);
        }
    };
    while (!ops.atEnd()) {
        const std::uint8_t op = ops.byte();
        const std::uint8_t immediate = op & 0x0f;
        switch (op & 0xf0) {
            case 0x00:
                return;
            case 0x10:
                if (!isPointerType(immediate, file))
                    refuseLink("bad rebase type " + std::to_string(immediate));
                break;
            case 0x20:
                cursor.set(immediate, ops.uleb());
                break;
            case 0x30:
                cursor.advance(ops.uleb());
                break;
            case 0x40:
                cursor.step(immediate);
                break;
            case 0x50:
                rebase(immediate, 0);
                break;
            case 0x60:
                rebase(ops.uleb(), 0);
                break;
            case 0x70:
                rebase(1, ops.uleb());
                break;
            case 0x80: {
                const std::uint64_t times = ops.uleb();
                rebase(times, ops.uleb());
                break;
            }
            default:
                refuseLink("bad rebase opcode " + std::to_string(op));
        }
    }
}

// The names that the binding tables, the export trie and the symbol table spell out may share
// their bytes in the file (one symbol for many slots, a trie's edges, one string for many
// symbols), so a small file could describe gigabytes of names: their total is held to a multiple
// of the file's size.
class NameBudget {
  public:
    explicit NameBudget(std::size_t fileSize) : left_(64 * std::size_t(fileSize) + 4096) {}
    void spend(std::size_t bytes) {
        if (bytes > left_) refuse("malformed mach-o: symbol names exceed the file's size");
        left_ -= bytes;
    }

  private:
    std::size_t left_;
};

enum class BindKind { regular, lazy, weak };

[[noreturn]] void refuseBindOpcode(BindKind kind, std::uint8_t op) {
    const std::string number = std::to_string(op);
    refuseLink(kind == BindKind::lazy   ? "bad lazy bind opcode " + number
               : kind == BindKind::weak ? "bad bind opcode " + number + " in weak binding info"
                                        : "bad bind opcode " + number + " in bind info");
}

// An opcode that describes the symbol to bind (its library, name, type and addend) changes
// `current` alone; answers false for any other opcode.
bool describeSymbol(std::uint8_t op, Reader& ops, const MachOFile& file, const std::string& name,
                    Binding& current) {
    const std::uint8_t immediate = op & 0x0f;
    switch (op & 0xf0) {
        case 0x10:
            current.libraryOrdinal = immediate;
            return true;
        case 0x20: {
            const std::uint64_t ordinal = ops.uleb();
            if (ordinal > file.libraries.size())
                refuseLink("malformed " + name + ": library ordinal " + std::to_string(ordinal) +
                           " out of range");
            current.libraryOrdinal = int(ordinal);
            return true;
        }
        case 0x30:  // the special ordinals: 0 self, -1 main executable, -2 flat, -3 weak
            current.libraryOrdinal = immediate == 0 ? 0 : std::int8_t(0xf0 | immediate);
            if (current.libraryOrdinal < -3)
                refuseLink("malformed " + name + ": unknown special ordinal");
            return true;
        case 0x40:
            current.weakImport = (immediate & 0x1) != 0;
            current.symbol = ops.cstring();
            return true;
        case 0x50:
            if (!isPointerType(immediate, file))
                refuseLink("malformed " + name + ": unknown bind type " +
                           std::to_string(immediate));
            return true;
        case 0x60:
            current.addend = ops.sleb();
            return true;
        default:
            return false;
    }
}

void readBindings(MachOFile& file, std::uint32_t tableOffset, std::uint32_t tableSize,
                  BindKind kind, std::vector<Binding>& into, NameBudget& names) {
    const std::string name = kind == BindKind::lazy   ? "lazy bind opcodes"
                             : kind == BindKind::weak ? "weak bind opcodes"
                                                      : "bind opcodes";
    Reader ops(table(file, tableOffset, tableSize, name), name);
    const auto segments = numberedSegments(file);
    Cursor cursor{segments, "BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB", "binding", file.pointerSize};
    Binding current;
    std::uint32_t entryStart = 0;
    // Binds `times` slots, each followed by `skip` bytes more.
    auto bind = [&](std::uint64_t times, std::uint64_t skip) {
        if (current.symbol.empty()) refuseLink("malformed " + name + ": bind without a symbol");
        if (kind != BindKind::weak && current.libraryOrdinal > int(file.libraries.size()))
            refuseLink("malformed " + name + ": library ordinal " +
                       std::to_string(current.libraryOrdinal) + " out of range");
        for (std::uint64_t i = 0; i < times; ++i) {
            checkSlotCount(file, into.size() + 1, name);
            names.spend(current.symbol.size());
            Binding binding = current;
            binding.address = cursor.slot(ops.position(), ops.size());
            binding.lazyOffset = entryStart;
            into.push_back(std::move(binding));
            cursor.step(1, skip);
        }
    };
    while (!ops.atEnd()) {
        const std::uint8_t op = ops.byte();
        const std::uint8_t immediate = op & 0x0f;
        if (describeSymbol(op, ops, file, name, current)) continue;
        switch (op & 0xf0) {
            case 0x00:  // the lazy table's entries each end so; the others end here
                if (kind != BindKind::lazy) return;
                entryStart = std::uint32_t(ops.position());
                break;
            case 0x70:
                cursor.set(immediate, ops.uleb());
                break;
            case 0x80:
                cursor.advance(ops.uleb());
                break;
            case 0x90:
                bind(1, 0);
                break;
            case 0xa0:
                bind(1, ops.uleb());
                break;
            case 0xb0:
                bind(1, std::uint64_t(immediate) * file.pointerSize);
                break;
            case 0xc0: {
                const std::uint64_t times = ops.uleb();
                bind(times, ops.uleb());
                break;
            }
            default:
                refuseBindOpcode(kind, op);
        }
    }
}

// The image's base: the address of its mach header, which the export trie counts from.
std::uint64_t imageBase(const MachOFile& file) {
    for (const Segment& segment : file.segments)
        if (segment.fileOffset == 0 && segment.fileSize != 0) return segment.vmAddress;
    return 0;
}

void readExports(MachOFile& file, const DyldInfo& info, NameBudget& names) {
    const std::string name = "export trie";
    Reader trie(table(file, info.exportOffset, info.exportSize, name), name);
    if (trie.size() == 0) return;
    std::vector<std::pair<std::size_t, std::string>> pending{{0, ""}};
    std::set<std::size_t> visited;
    while (!pending.empty()) {
        auto [node, prefix] = std::move(pending.back());
        pending.pop_back();
        if (!visited.insert(node).second) refuse("malformed export trie: a node is reached twice");
        trie.seek(node);
        const std::uint64_t terminalSize = trie.uleb();
        if (terminalSize > trie.size() - trie.position())
            refuse("malformed export trie: terminal runs past its end");
        const std::size_t children = trie.position() + std::size_t(terminalSize);
        if (terminalSize != 0) {
            const std::uint64_t flags = trie.uleb();
            if (flags & 0x08) {  // a re-export: no address in this image
                trie.uleb();
                trie.cstring();
            } else {
                names.spend(prefix.size());
                file.exports[prefix] = imageBase(file) + trie.uleb();
            }
        }
        trie.seek(children);
        const std::uint8_t childCount = trie.byte();
        for (std::uint8_t i = 0; i < childCount; ++i) {
            const std::string edge = trie.cstring();
            const std::uint64_t child = trie.uleb();
            if (child >= trie.size()) refuse("malformed export trie: child offset past its end");
            names.spend(prefix.size() + edge.size());
            pending.emplace_back(std::size_t(child), prefix + edge);
        }
    }
}

void readSymbols(MachOFile& file, const SymbolTable& symbols, NameBudget& names) {
    const auto entries = range(file.bytes, symbols.symbolOffset,
                               std::uint64_t(symbols.count) * layoutOf(file).nlist, "symbol table");
    const auto strings =
        range(file.bytes, symbols.stringOffset, symbols.stringSize, "string table");
    Reader reader(entries, "symbol table");
    for (std::uint32_t i = 0; i < symbols.count; ++i) {
        const std::uint32_t stringIndex = reader.little<std::uint32_t>();
        const std::uint8_t type = reader.byte();
        reader.byte();                   // section
        reader.little<std::uint16_t>();  // description
        const std::uint64_t value = reader.word(file.pointerSize);
        const bool defined =
            (type & 0xe0) == 0 && (type & 0x0e) == 0x0e;  // not a debug entry, in a section
        if (!defined) continue;
        if (stringIndex >= strings.size())
            refuse("malformed symbol table: name outside the string table");
        Reader name(strings, "string table");
        name.seek(stringIndex);
        std::string text = name.cstring();
        names.spend(text.size());
        file.symbols.emplace(value, std::move(text));
    }
}

// The initialisers, read from the file's own pointers (unslid, as the linker wrote them).
void readInitialisers(MachOFile& file) {
    constexpr std::uint32_t kModInitFuncPointers = 0x9;
    for (const Section& section : file.sections) {
        if ((section.flags & 0xff) != kModInitFuncPointers) continue;
        if (section.size % file.pointerSize != 0)
            refuse("malformed mach-o: initialiser section " + section.name + " size " +
                   std::to_string(section.size) + " not a multiple of " +
                   std::to_string(file.pointerSize));
        Reader pointers(
            range(file.bytes, section.fileOffset, section.size, "section " + section.name),
            "initialisers");
        while (!pointers.atEnd()) file.initialisers.push_back(pointers.word(file.pointerSize));
    }
}

}  // namespace

MachOFile readMachO(std::span<const std::uint8_t> bytes, const ReadingDevice& device) {
    MachOFile file;
    const auto slice = chosenSlice(bytes, device);
    file.bytes.assign(slice.begin(), slice.end());
    const Commands found = readCommands(file, device);
    const DyldInfo& info = found.dyldInfo;
    readRebases(file, info);
    NameBudget names(file.bytes.size());
    readBindings(file, info.bindOffset, info.bindSize, BindKind::regular, file.bindings, names);
    readBindings(file, info.lazyOffset, info.lazySize, BindKind::lazy, file.lazyBindings, names);
    readBindings(file, info.weakOffset, info.weakSize, BindKind::weak, file.weakBindings, names);
    readExports(file, info, names);
    if (found.hasSymbolTable) readSymbols(file, found.symbolTable, names);
    readInitialisers(file);
    return file;
}

}  // namespace device::machine
