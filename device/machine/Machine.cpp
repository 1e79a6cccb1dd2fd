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

// Present in sanitizer builds only: the leak checker scans the image's writable segments, where
// the file's globals hold objects, as it scans a library's data.
extern "C" void __lsan_register_root_region(const void* begin, std::size_t size)
    __attribute__((weak));

namespace device::machine {

namespace {

constexpr std::uint64_t kPage = 0x4000;  // arm64 iOS pages
constexpr std::uint32_t kWritable = 2;   // VM_PROT_WRITE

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
    throw LoadRefused("Symbol not found: " + binding.symbol +
                      ", referenced from: " + std::string(path) +
                      ", expected in: " + (library.empty() ? std::string("no library") : library));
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
    span.low &= ~(kPage - 1);
    span.high = (span.high + kPage - 1) & ~(kPage - 1);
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

std::uint64_t mappedSize(const Segment& segment) {
    return (segment.vmSize + kPage - 1) & ~(kPage - 1);
}

// Each bound slot (unslid) with the platform address it takes, resolved before anything is
// mapped; the lazy ones are kept for their first call.
using BoundSlots = std::vector<std::pair<Address, Address>>;

BoundSlots resolveSlots(const MachOFile& file, std::string_view path, LoadedImage& image) {
    BoundSlots slots;
    for (const auto* table : {&file.bindings, &file.weakBindings}) {
        for (const Binding& binding : *table)
            slots.emplace_back(binding.address, resolve(file, binding, path));
    }
    for (const Binding& binding : file.lazyBindings) {
        image.lazyTargets[binding.lazyOffset] = resolve(file, binding, path);
        image.lazyBindings[binding.lazyOffset] = binding;
    }
    return slots;
}

void unmapSegments(const MachOFile& file, const LoadedImage& image) {
    for (const Segment& segment : file.segments) {
        if (isMapped(segment))
            Cpu::shared().memory().unmap(segment.vmAddress + image.slide, mappedSize(segment));
    }
}

// Maps each segment with its protections over the image's host memory and lays its bytes.
void mapSegments(const MachOFile& file, const LoadedImage& image, unsigned char* host,
                 Address low) {
    GuestMemory& memory = Cpu::shared().memory();
    for (const Segment& segment : file.segments) {
        if (!isMapped(segment)) continue;
        const Address begin = segment.vmAddress + image.slide;
        memory.map(begin, mappedSize(segment), segment.initProtection,
                   host + (segment.vmAddress - low));
        memory.copyIn(begin, file.bytes.data() + segment.fileOffset, segment.fileSize);
        if ((segment.initProtection & kWritable) != 0 && __lsan_register_root_region)
            __lsan_register_root_region(host + (segment.vmAddress - low), mappedSize(segment));
    }
}

// Slides the rebased pointers and writes the bound ones, each through the emulated code's own
// rights: a slot outside a writable segment refuses the file.
void writeSlots(const MachOFile& file, const BoundSlots& bound, const LoadedImage& image) {
    GuestMemory& memory = Cpu::shared().memory();
    try {
        for (const Address address : file.rebases) {
            const Address slot = address + image.slide;
            memory.write<std::uint64_t>(slot, memory.read<std::uint64_t>(slot) + image.slide);
        }
        for (const auto& [address, value] : bound)
            memory.write<std::uint64_t>(address + image.slide, value);
    } catch (const GuestFault& fault) {
        char where[32];
        std::snprintf(where, sizeof where, "0x%llx",
                      static_cast<unsigned long long>(fault.address() - image.slide));
        throw LoadRefused(std::string("pointer to fix up at ") + where +
                          " is not in a writable segment");
    }
}

LoadedImage map(const MachOFile& file, std::string_view path) {
    const Span span = spanOf(file);
    LoadedImage image;
    image.path = std::string(path);
    const BoundSlots bound = resolveSlots(file, path, image);
    const std::uint64_t size = span.high - span.low;
    if (size > layout::kImagesEnd - layout::kImages) throw LoadRefused("no room to map the image");
    image.begin = placeImage(size);
    image.end = image.begin + size;
    image.slide = static_cast<std::int64_t>(image.begin - span.low);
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

}  // namespace

std::optional<std::string> loadImage(std::string_view devicePath) {
    MachOFile file;
    LoadedImage mapped;
    try {
        file = readCheckedImage(devicePath);
        mapped = map(file, devicePath);
    } catch (const LoadRefused& refused) {
        return std::string(refused.what());
    }
    const LoadedImage& image = addLoadedImage(std::move(mapped));
    for (std::uint64_t initialiser : file.initialisers)
        Cpu::shared().call(initialiser + image.slide, {});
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
    count.messageSends = cpu.trapCalls("objc_msgSend") + cpu.trapCalls("objc_msgSendSuper");
    return count;
}

}  // namespace device::machine
