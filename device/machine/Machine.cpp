// The phone's dyld, for one library: read and checked, mapped at an address of ours, slid,
// bound to the platform, and its initialisers run.
#include "device/machine/Machine.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>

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

struct Span {
    std::uint64_t low = std::numeric_limits<std::uint64_t>::max(), high = 0;
};

Span spanOf(const MachOFile& file) {
    Span span;
    for (const Segment& segment : file.segments) {
        if (segment.vmSize == 0 || segment.initProtection == 0) continue;  // __PAGEZERO
        span.low = std::min(span.low, segment.vmAddress);
        span.high = std::max(span.high, segment.vmAddress + segment.vmSize);
    }
    if (span.high <= span.low) throw LoadRefused("no segment to map");
    span.low &= ~(kPage - 1);
    span.high = (span.high + kPage - 1) & ~(kPage - 1);
    return span;
}

// Host memory for the image, aligned to the phone's page so that page-relative addressing holds.
Address reserve(std::uint64_t size) {
    void* pages =
        mmap(nullptr, size + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw LoadRefused("cannot map the image");
    return (reinterpret_cast<Address>(pages) + kPage - 1) & ~(kPage - 1);
}

std::uint64_t& slot(Address address) {
    return *reinterpret_cast<std::uint64_t*>(address);
}

LoadedImage map(const MachOFile& file, std::string_view path) {
    const Span span = spanOf(file);
    LoadedImage image;
    image.path = std::string(path);
    image.begin = reserve(span.high - span.low);
    image.end = image.begin + (span.high - span.low);
    image.slide = static_cast<std::int64_t>(image.begin - span.low);
    for (const Segment& segment : file.segments) {
        if (segment.fileSize == 0 || segment.initProtection == 0) continue;
        std::memcpy(reinterpret_cast<void*>(segment.vmAddress + image.slide),
                    file.bytes.data() + segment.fileOffset, segment.fileSize);
    }
    for (std::uint64_t address : file.rebases) slot(address + image.slide) += image.slide;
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

void bindAll(const MachOFile& file, LoadedImage& image) {
    for (const auto* table : {&file.bindings, &file.weakBindings}) {
        for (const Binding& binding : *table)
            slot(binding.address + image.slide) = resolve(file, binding, image.path);
    }
    for (const Binding& binding : file.lazyBindings) {
        image.lazyTargets[binding.lazyOffset] = resolve(file, binding, image.path);
        image.lazyBindings[binding.lazyOffset] = binding;
    }
}

void protect(const MachOFile& file, const LoadedImage& image) {
    for (const Segment& segment : file.segments) {
        if (segment.vmSize == 0 || segment.initProtection == 0) continue;
        const std::uint64_t size = (segment.vmSize + kPage - 1) & ~(kPage - 1);
        const Address begin = segment.vmAddress + image.slide;
        Cpu::shared().mapHost(begin, size, segment.initProtection);
        if ((segment.initProtection & kWritable) != 0 && __lsan_register_root_region)
            __lsan_register_root_region(reinterpret_cast<const void*>(begin), size);
    }
}

}  // namespace

std::optional<std::string> loadImage(std::string_view devicePath) {
    MachOFile file;
    LoadedImage mapped;
    try {
        file = readCheckedImage(devicePath);
        mapped = map(file, devicePath);
        bindAll(file, mapped);
    } catch (const LoadRefused& refused) {
        return std::string(refused.what());
    }
    protect(file, mapped);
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
