// Fuzz target: any bytes as a Mach-O file for the phone build's loader, read as each device reads
// it (arm64, armv7 and armv7s, each under both dyld releases), so that both word sizes and the
// slice choice of fat files are exercised. The reader either reads it or refuses it with
// LoadRefused; anything else (another exception, a sanitizer report, a hang,
// memory past the limit) is a finding, and so is a slot it read that does not lie whole inside
// a segment, as the reader promises. The slot is a guest address: the machine writes it only
// through the emulated code's memory, which refuses one outside a mapped, writable segment, so
// the promise is about the file, never about the host's memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device/machine/MachOFile.h"

namespace {

using device::machine::MachOFile;

bool wholeInsideASegment(const MachOFile& file, std::uint64_t address) {
    for (const auto& segment : file.segments)
        if (segment.vmSize >= file.pointerSize && address >= segment.vmAddress &&
            address - segment.vmAddress <= segment.vmSize - file.pointerSize)
            return true;
    return false;
}

void checkSlots(const MachOFile& file) {
    for (auto address : file.rebases)
        if (!wholeInsideASegment(file, address)) std::abort();
    for (const auto* table : {&file.bindings, &file.lazyBindings, &file.weakBindings})
        for (const auto& binding : *table)
            if (!wholeInsideASegment(file, binding.address)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using device::CpuKind;
    using device::machine::DyldRelease;
    for (CpuKind cpu : {CpuKind::arm64, CpuKind::armv7, CpuKind::armv7s})
        for (DyldRelease dyld : {DyldRelease::iOS7, DyldRelease::iOS8}) {
            try {
                checkSlots(device::machine::readMachO(std::span<const std::uint8_t>(data, size),
                                                      {cpu, dyld, "/fuzzed"}));
            } catch (const device::machine::LoadRefused&) {
            }
        }
    return 0;
}
