// Fuzz target: any bytes as a Mach-O file for the phone build's loader. The reader either reads
// it or refuses it with LoadRefused; anything else (another exception, a sanitizer report, a hang,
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
        if (segment.vmSize >= 8 && address >= segment.vmAddress &&
            address - segment.vmAddress <= segment.vmSize - 8)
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
    try {
        checkSlots(device::machine::readMachO(std::span<const std::uint8_t>(data, size)));
    } catch (const device::machine::LoadRefused&) {
    }
    return 0;
}
