// The phone's dyld, for one library: read and checked, mapped at an address of the emulated
// code's own, slid, bound to the platform, and its initialisers run.
#include "device/machine/Machine.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "device/machine/ImageFile.h"
#include "device/machine/Imports.h"
#include "device/machine/LoadedImages.h"
#include "device/machine/MachOFile.h"
#include "device/profile/Profile.h"
#include "device/system/SpringBoardCrash.h"

// Present in sanitizer builds only: the leak checker scans the image's writable segments, where
// the file's globals hold objects, as it scans a library's data.
extern "C" void __lsan_register_root_region(const void* begin, std::size_t size)
    __attribute__((weak));

namespace device::machine {

namespace {

constexpr std::uint64_t kArm64IosPage = 0x4000;  // the pages of a 64-bit iOS process
constexpr std::uint64_t kArm32IosPage = 0x1000;  // the pages of a 32-bit iOS process
constexpr std::uint64_t kSignedPage = 0x1000;    // the pages a code signature hashes
constexpr std::uint32_t kWritable = 2;           // VM_PROT_WRITE
constexpr std::uint32_t kExecutable = 4;         // VM_PROT_EXECUTE
constexpr int kBindNow = 0x2;                    // RTLD_NOW
// The device's SpringBoard as the kernel's log names the process.
constexpr int kSpringBoardPid = 48;

std::string hexAddress(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// dlerror's text for a refusal: dlopen's wrapper, around the list of the files that dyld "did
// find" when the fault is one it found while mapping the file.
std::string dlopenError(std::string_view path, int mode, const LoadRefused& refused) {
    std::string reason = refused.what();
    if (refused.phase == LoadRefused::Phase::mapping)
        reason = "no suitable image found.  Did find:\n\t" + std::string(path) + ": " + reason;
    return "dlopen(" + std::string(path) + ", " + std::to_string(mode) + "): " + reason;
}

// iOS 8's dyld says so when the file was built for a later iOS than the device runs.
std::string builtForLater(const MachOFile& file) {
    if (deviceDyld() != DyldRelease::iOS8) return "";
    const std::string& ios = profile().ios;
    const std::size_t dot = ios.find('.');
    const std::uint32_t running =
        std::uint32_t(std::stoul(ios)) << 16 |
        (dot == std::string::npos ? 0 : std::uint32_t(std::stoul(ios.substr(dot + 1))) << 8);
    if (file.minimumOs <= running) return "";
    return " (which was built for iOS " + std::to_string(file.minimumOs >> 16) + "." +
           std::to_string((file.minimumOs >> 8) & 0xff) + ")";
}

// The pages the kernel maps the image's process in: 16 KiB for a 64-bit image, 4 KiB for a
// 32-bit one.
std::uint64_t processPage(const MachOFile& file) {
    return file.pointerSize == 8 ? kArm64IosPage : kArm32IosPage;
}

std::string libraryOf(const MachOFile& file, int ordinal) {
    if (ordinal <= 0 || static_cast<std::size_t>(ordinal) > file.libraries.size()) return {};
    return file.libraries[ordinal - 1].installName;
}

// The address a binding's symbol has on the platform; throws LoadRefused as dyld reports a
// missing symbol, unless the import is weak (then it binds to 0).
Address resolve(const MachOFile& file, const Binding& binding, std::string_view path) {
    const std::string library = libraryOf(file, binding.libraryOrdinal);
    if (std::optional<Address> address = platformSymbol(library, binding.symbol))
        return *address + binding.addend;
    if (binding.weakImport) return 0;
    const std::string expectedIn = !library.empty()              ? library
                                   : binding.libraryOrdinal == 0 ? std::string(path)
                                                                 : "flat namespace";
    throw LoadRefused("Symbol not found: " + binding.symbol +
                          "\n  Referenced from: " + std::string(path) + builtForLater(file) +
                          "\n  Expected in: " + expectedIn + "\n",
                      LoadRefused::Phase::linking);
}

// dyld's own access of a page that does not allow it, which crashes SpringBoard.
[[noreturn]] void dyldFault(Address address, const std::string& doing) {
    throw SpringBoardCrash("EXC_BAD_ACCESS (SIGBUS): KERN_PROTECTION_FAILURE at " +
                               hexAddress(address) + " in dyld, " + doing,
                           CrashSignal::BadAccess);
}

// The protection of the page holding `address` once dyld has mapped every segment in order, in
// pages of `page` bytes: the last segment over it decides, as iOS 7's dyld lays a later segment
// over an earlier one (iOS 8's refuses overlapping segments before).
std::uint32_t mappedProtection(const MachOFile& file, std::uint64_t address, std::uint64_t page) {
    std::uint32_t protection = 0;
    for (const Segment& segment : file.segments) {
        if (segment.vmSize == 0) continue;
        const std::uint64_t low = segment.vmAddress & ~(page - 1);
        const std::uint64_t high = (segment.vmAddress + segment.vmSize + page - 1) & ~(page - 1);
        if (address >= low && address < high) protection = segment.initProtection;
    }
    return protection;
}

// dyld writes each slot in place, and the iOS dyld makes no segment writable for it: text
// relocations are built only for i386 (TEXT_RELOC_SUPPORT in ImageLoader.h), so neither arm64's
// nor 32-bit ARM's makes __TEXT writable. A slot in a page mapped without write access (__TEXT,
// __PAGEZERO, a read-only segment laid over it) faults inside dyld, which crashes SpringBoard.
// The device finds it before it maps or writes anything. iOS 8's dyld maps an arm64 image in
// 16 KiB pages; iOS 7's, and either for a 32-bit image, in 4 KiB ones.
void checkSlotsWritable(const MachOFile& file, std::string_view path, std::int64_t slide) {
    const std::uint64_t page = deviceDyld() == DyldRelease::iOS8 ? processPage(file) : kSignedPage;
    auto check = [&](std::uint64_t address, const char* doing) {
        for (std::uint64_t end : {address, address + file.pointerSize - 1})
            if ((mappedProtection(file, end, page) & kWritable) == 0)
                dyldFault(end + slide, std::string(doing) + " " + std::string(path));
    };
    for (std::uint64_t address : file.rebases) check(address, "rebasing");
    for (const auto* table : {&file.bindings, &file.weakBindings, &file.lazyBindings})
        for (const Binding& binding : *table) check(binding.address, "binding");
}

bool isMapped(const Segment& segment) {
    return segment.vmSize != 0 && segment.initProtection != 0;  // not __PAGEZERO
}

struct Span {
    std::uint64_t low = std::numeric_limits<std::uint64_t>::max(), high = 0;
};

Span spanOf(const MachOFile& file) {
    Span span;
    for (const Segment& segment : file.segments) {
        if (!isMapped(segment)) continue;
        span.low = std::min(span.low, segment.vmAddress);
        span.high = std::max(span.high, segment.vmAddress + segment.vmSize);
    }
    if (span.high <= span.low) throw LoadRefused("no segment to map");
    const std::uint64_t page = processPage(file);
    span.low &= ~(page - 1);
    span.high = (span.high + page - 1) & ~(page - 1);
    return span;
}

// The next image's place in the emulated code's address space.
Address nextImage = layout::kImages;

Address placeImage(std::uint64_t size) {
    if (size > layout::kImagesEnd - nextImage) throw LoadRefused("no room to map the image");
    const Address begin = nextImage;
    nextImage += size;
    return begin;
}

std::uint64_t mappedSize(const MachOFile& file, const Segment& segment) {
    const std::uint64_t page = processPage(file);
    return (segment.vmSize + page - 1) & ~(page - 1);
}

// Each bound slot (unslid) with the platform address it takes, resolved before anything is
// mapped; the lazy ones are kept for their first call. A lazy one is resolved at load only with
// RTLD_NOW, else the failure to resolve it waits for its first call.
using BoundSlots = std::vector<std::pair<Address, Address>>;

BoundSlots resolveSlots(const MachOFile& file, std::string_view path, LoadedImage& image,
                        int mode) {
    BoundSlots slots;
    for (const auto* table : {&file.bindings, &file.weakBindings}) {
        for (const Binding& binding : *table)
            slots.emplace_back(binding.address, resolve(file, binding, path));
    }
    for (const Binding& binding : file.lazyBindings) {
        image.lazyBindings[binding.lazyOffset] = binding;
        try {
            image.lazyTargets[binding.lazyOffset] = resolve(file, binding, path);
        } catch (const LoadRefused& missing) {
            if ((mode & kBindNow) != 0) throw;
            image.lazyFailures[binding.lazyOffset] = missing.what();
        }
    }
    return slots;
}

void unmapSegments(const MachOFile& file, const LoadedImage& image) {
    for (const Segment& segment : file.segments) {
        if (isMapped(segment))
            Cpu::shared().memory().unmap(segment.vmAddress + image.slide,
                                         mappedSize(file, segment));
    }
}

// Maps each segment with its protections over the image's host memory and lays its bytes.
void mapSegments(const MachOFile& file, const LoadedImage& image, unsigned char* host,
                 Address low) {
    GuestMemory& memory = Cpu::shared().memory();
    for (const Segment& segment : file.segments) {
        if (!isMapped(segment)) continue;
        const Address begin = segment.vmAddress + image.slide;
        memory.map(begin, mappedSize(file, segment), segment.initProtection,
                   host + (segment.vmAddress - low));
        memory.copyIn(begin, file.bytes.data() + segment.fileOffset, segment.fileSize);
        if ((segment.initProtection & kWritable) != 0 && __lsan_register_root_region)
            __lsan_register_root_region(host + (segment.vmAddress - low),
                                        mappedSize(file, segment));
    }
}

// Slides the rebased pointers and writes the bound ones, each a word of the image's pointer size
// (the CPU's, as the slice was chosen for it), through the emulated code's own rights: a slot
// outside a writable segment refuses the file.
void writeSlots(const MachOFile& file, const BoundSlots& bound, const LoadedImage& image) {
    Cpu& cpu = Cpu::shared();
    try {
        for (const Address address : file.rebases) {
            const Address slot = address + image.slide;
            cpu.writeWord(slot, cpu.readWord(slot) + image.slide);
        }
        for (const auto& [address, value] : bound) cpu.writeWord(address + image.slide, value);
    } catch (const GuestFault& fault) {
        char where[32];
        std::snprintf(where, sizeof where, "0x%llx",
                      static_cast<unsigned long long>(fault.address() - image.slide));
        throw LoadRefused(std::string("pointer to fix up at ") + where +
                          " is not in a writable segment");
    }
}

LoadedImage map(const MachOFile& file, std::string_view path, int mode) {
    const Span span = spanOf(file);
    LoadedImage image;
    image.path = std::string(path);
    const BoundSlots bound = resolveSlots(file, path, image, mode);
    const std::uint64_t size = span.high - span.low;
    if (size > layout::kImagesEnd - layout::kImages) throw LoadRefused("no room to map the image");
    image.begin = placeImage(size);
    image.end = image.begin + size;
    image.slide = static_cast<std::int64_t>(image.begin - span.low);
    checkSlotsWritable(file, path, image.slide);
    try {
        mapSegments(file, image, hostPages(size), span.low);
        writeSlots(file, bound, image);
    } catch (const std::exception& failed) {
        unmapSegments(file, image);
        if (dynamic_cast<const LoadRefused*>(&failed)) throw;
        throw LoadRefused(std::string("cannot map the image: ") + failed.what());
    }
    for (const Section& section : file.sections) {
        if (section.segment != "__TEXT") continue;
        const Address begin = section.address + image.slide;
        if (section.name == "__text") {
            image.textBegin = begin;
            image.textEnd = begin + section.size;
        } else if (section.name == "__stubs") {
            image.stubsBegin = begin;
            image.stubsEnd = begin + section.size;
        }
    }
    image.symbols = file.symbols;
    return image;
}

// Whether dyld itself reads the file's 4 KiB page `page` while it loads the image: the mach
// header and load commands, __LINKEDIT's tables, the pages of the slots it fixes up and of the
// initialiser pointers.
bool dyldReads(const MachOFile& file, std::uint32_t page) {
    const std::uint64_t low = std::uint64_t(page) * kSignedPage, high = low + kSignedPage;
    auto inPage = [&](std::uint64_t address) {
        for (const Segment& segment : file.segments) {
            if (address < segment.vmAddress || address - segment.vmAddress >= segment.fileSize)
                continue;
            const std::uint64_t offset = segment.fileOffset + (address - segment.vmAddress);
            if (offset >= low && offset < high) return true;
        }
        return false;
    };
    const std::uint64_t header = file.pointerSize == 8 ? 32 : 28;  // mach_header(_64)
    if (low < header + file.commandsSize) return true;
    for (const Segment& segment : file.segments)
        if (segment.name == "__LINKEDIT" && low < segment.fileOffset + segment.fileSize &&
            high > segment.fileOffset)
            return true;
    for (const Section& section : file.sections)
        if ((section.flags & 0xff) == 0x9 && low < section.fileOffset + section.size &&
            high > section.fileOffset)
            return true;
    if (std::any_of(file.rebases.begin(), file.rebases.end(), inPage)) return true;
    for (const auto* table : {&file.bindings, &file.weakBindings, &file.lazyBindings})
        for (const Binding& binding : *table)
            if (inPage(binding.address)) return true;
    return false;
}

// The kernel's kill of a process that touched a page it cannot validate.
[[noreturn]] void codeSigningKill(Address touched, const std::string& place) {
    throw SpringBoardCrash("CODE SIGNING: cs_invalid_page(" +
                               hexAddress(touched & ~(kSignedPage - 1)) +
                               "): p=" + std::to_string(kSpringBoardPid) +
                               "[SpringBoard] final status 0x1000200, denying page sending "
                               "SIGKILL\nEXC_BAD_ACCESS (SIGKILL): code signature invalid page (" +
                               hexAddress(touched) + ") in " + place,
                           CrashSignal::Kill);
}

// The kernel checks a page when it is paged in and rejects a tainted one (its hash is wrong)
// and an unsigned one mapped executable (no hash holds it). A rejected page that dyld reads kills
// SpringBoard during the load; any other is watched until the emulated code first reads or
// executes it.
void carryOutPageVerdicts(const MachOFile& file, const LoadedImage& image,
                          const PageVerdicts& pages) {
    Cpu& cpu = Cpu::shared();
    auto kill = [&cpu](Address touched, Address pc) { codeSigningKill(touched, cpu.placeOf(pc)); };
    for (const Segment& segment : file.segments) {
        if (segment.initProtection == 0) continue;
        for (std::uint64_t offset = 0; offset < segment.fileSize; offset += kSignedPage) {
            const auto page = std::uint32_t((segment.fileOffset + offset) / kSignedPage);
            const bool rejected =
                std::find(pages.tainted.begin(), pages.tainted.end(), page) !=
                    pages.tainted.end() ||
                (page >= pages.hashedPages && (segment.initProtection & kExecutable) != 0);
            if (!rejected) continue;
            const Address begin = segment.vmAddress + image.slide + offset;
            if (dyldReads(file, page)) codeSigningKill(begin, "dyld, loading " + image.path);
            cpu.watchPages(begin, begin + kSignedPage, true, kill);
        }
    }
}

// The initialisers as dyld finds them: the words of each __mod_init_func section as they lie in
// memory once the image is fixed up, each of the image's pointer size.
std::vector<Address> mappedInitialisers(const MachOFile& file, const LoadedImage& image) {
    constexpr std::uint32_t kModInitFuncPointers = 0x9;
    const Cpu& cpu = Cpu::shared();
    std::vector<Address> initialisers;
    for (const Section& section : file.sections) {
        if ((section.flags & 0xff) != kModInitFuncPointers) continue;
        for (std::uint64_t at = 0; at + file.pointerSize <= section.size; at += file.pointerSize) {
            const Address slot = section.address + image.slide + at;
            try {
                initialisers.push_back(cpu.readWord(slot));
            } catch (const GuestFault&) {
                dyldFault(slot, "running the initializers of " + image.path);
            }
        }
    }
    return initialisers;
}

// dyld calls each initialiser in turn, and refuses one outside the image (one the rebase did not
// slide, say) only when it comes to it: those before it have run.
void runInitialisers(const MachOFile& file, const LoadedImage& image) {
    for (const Address initialiser : mappedInitialisers(file, image)) {
        const bool mapped =
            std::any_of(file.segments.begin(), file.segments.end(), [&](const Segment& segment) {
                const Address begin = segment.vmAddress + image.slide;
                return segment.vmSize != 0 && initialiser >= begin &&
                       initialiser - begin < segment.vmSize;
            });
        if (!mapped)
            throw LoadRefused("initializer function " + hexAddress(initialiser) +
                                  " not in mapped image for " + image.path + "\n",
                              LoadRefused::Phase::linking);
        Cpu::shared().call(initialiser, {});
    }
}

}  // namespace

std::optional<std::string> loadImage(std::string_view devicePath, int mode) {
    CheckedImage checked;
    LoadedImage mapped;
    try {
        checked = readCheckedImage(devicePath);
        mapped = map(checked.file, devicePath, mode);
    } catch (const LoadRefused& refused) {
        return dlopenError(devicePath, mode, refused);
    }
    const LoadedImage& image = addLoadedImage(std::move(mapped));
    try {
        carryOutPageVerdicts(checked.file, image, checked.pages);
        runInitialisers(checked.file, image);
    } catch (const LoadRefused& refused) {
        return dlopenError(devicePath, mode, refused);
    }
    return std::nullopt;
}

// The bench's counts.
namespace {

struct Counted {
    std::string path;
    std::size_t text = 0, stubs = 0;
};

std::vector<Counted>& counted() {
    static std::vector<Counted> images;
    return images;
}

}  // namespace

bool startCounting(std::string_view devicePath) {
    const LoadedImage* image = imageAt(devicePath);
    if (image == nullptr) return false;
    Cpu& cpu = Cpu::shared();
    if (std::none_of(counted().begin(), counted().end(),
                     [&](const Counted& one) { return one.path == devicePath; }))
        counted().push_back({image->path,
                             cpu.addInstructionCounter(image->textBegin, image->textEnd),
                             cpu.addInstructionCounter(image->stubsBegin, image->stubsEnd)});
    cpu.setCounting(true);
    return true;
}

std::string_view emulatedCaller() {
    const LoadedImage* image = imageHolding(Cpu::shared().caller());
    return image == nullptr ? std::string_view() : std::string_view(image->path);
}

EmulatedCount stopCounting(std::string_view devicePath) {
    Cpu& cpu = Cpu::shared();
    cpu.setCounting(false);
    EmulatedCount count;
    for (const Counted& one : counted()) {
        if (one.path != devicePath) continue;
        count.textInstructions = cpu.instructions(one.text);
        count.stubInstructions = cpu.instructions(one.stubs);
    }
    count.messageSends = cpu.trapCalls("objc_msgSend") + cpu.trapCalls("objc_msgSendSuper") +
                         cpu.trapCalls("objc_msgSend_stret");
    return count;
}

}  // namespace device::machine
