#include "device/machine/GuestMemory.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>

namespace device::machine {

unsigned char* hostPages(std::uint64_t size) {
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) throw std::runtime_error("the CPU cannot allocate its memory");
    return static_cast<unsigned char*>(pages);
}

GuestMemory::GuestMemory(uc_struct* engine) : engine_(engine) {
    const std::uint64_t size = layout::kGivenPagesEnd - layout::kGivenPages;
    givenHost_ = hostPages(size);
    map(layout::kGivenPages, size, kRead, givenHost_);
}

void GuestMemory::map(Address begin, std::uint64_t size, std::uint32_t protection,
                      unsigned char* host) {
    const uc_err error = uc_mem_map_ptr(engine_, begin, size, protection, host);
    if (error != UC_ERR_OK)
        throw std::runtime_error("the CPU cannot map guest memory at " + std::to_string(begin) +
                                 " size " + std::to_string(size) + ": " + uc_strerror(error));
    regions_[begin] = Region{size, protection, host};
}

void GuestMemory::unmap(Address begin, std::uint64_t size) {
    auto found = regions_.find(begin);
    if (found == regions_.end() || found->second.size != size) return;
    const uc_err error = uc_mem_unmap(engine_, begin, size);
    if (error != UC_ERR_OK)
        throw std::runtime_error("the CPU cannot unmap guest memory at " + std::to_string(begin) +
                                 ": " + uc_strerror(error));
    regions_.erase(found);
}

unsigned char* GuestMemory::span(Address address, std::uint64_t size, std::uint32_t access) const {
    const char* what = (access & kWrite) != 0 ? "write" : "read";
    auto after = regions_.upper_bound(address);
    if (after == regions_.begin())
        throw GuestFault(address, std::string(what) + " of unmapped memory");
    const auto& [begin, region] = *std::prev(after);
    const std::uint64_t offset = address - begin;
    if (offset >= region.size || size > region.size - offset)
        throw GuestFault(address, std::string(what) + " of unmapped memory");
    if ((region.protection & access) != access)
        throw GuestFault(address, (access & ~region.protection & kWrite) != 0
                                      ? "write to read-only memory"
                                      : "read of unreadable memory");
    return region.host + offset;
}

void GuestMemory::copyIn(Address address, const void* bytes, std::uint64_t size) {
    if (size > 0) std::memcpy(span(address, size, 0), bytes, size);
}

std::string GuestMemory::readString(Address address, std::size_t limit) const {
    std::string text;
    for (Address at = address;;) {
        // The rest of the region holding `at`, searched at once.
        const unsigned char* bytes = span(at, 1, kRead);
        const auto& [begin, region] = *std::prev(regions_.upper_bound(at));
        const std::uint64_t room =
            std::min<std::uint64_t>(begin + region.size - at, limit + 1 - text.size());
        const void* end = std::memchr(bytes, '\0', room);
        if (end != nullptr) {
            text.append(reinterpret_cast<const char*>(bytes),
                        static_cast<const unsigned char*>(end) - bytes);
            return text;
        }
        text.append(reinterpret_cast<const char*>(bytes), room);
        if (text.size() > limit) throw GuestFault(address, "read of an unterminated string");
        at += room;
    }
}

Address GuestMemory::give(std::uint64_t size, std::uint64_t alignment) {
    const Address begin = (givenUsed_ + alignment - 1) & ~(alignment - 1);
    if (begin + size > layout::kGivenPagesEnd || size > layout::kGivenPagesEnd)
        throw std::runtime_error("the device's pages for the emulated code are full");
    givenUsed_ = begin + size;
    return begin;
}

Address GuestMemory::keepString(std::string_view text) {
    auto found = kept_.find(std::string(text));
    if (found != kept_.end()) return found->second;
    const Address address = give(text.size() + 1, 1);
    std::memcpy(given(address), text.data(), text.size());
    given(address)[text.size()] = '\0';
    return kept_.emplace(std::string(text), address).first->second;
}

}  // namespace device::machine
