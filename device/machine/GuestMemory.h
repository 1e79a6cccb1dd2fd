// The emulated code's address space, kept apart from the device process's: its images, its
// stack, the trap pages and the pages the device gives it (the values of data imports, the
// strings a call returns), each backed by host memory of its own and nothing else of the host.
// Every address is below 4 GiB, so that a 32-bit image can hold any of them. The device reaches
// guest memory only through the typed, bounds-checked reads and writes below, which check what
// the emulated code itself may do there.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct uc_struct;

namespace device::machine {

using Address = std::uint64_t;

// The guest's layout: nothing below kTrapPages, so that a small integer used as a pointer
// faults; the stack's lowest page is left unmapped as its guard; object handles are the top half.
namespace layout {
inline constexpr Address kTrapPages = 0x00100000, kTrapPagesEnd = 0x00200000;
inline constexpr Address kGivenPages = 0x01000000, kGivenPagesEnd = 0x02000000;
inline constexpr Address kStackGuard = 0x03000000, kStackSize = 0x00100000;
inline constexpr Address kStack = kStackGuard + 0x1000, kStackTop = kStack + kStackSize;
inline constexpr Address kImages = 0x10000000, kImagesEnd = 0x80000000;
inline constexpr Address kHandles = 0x80000000, kHandlesEnd = 0x100000000;
}  // namespace layout

inline constexpr std::uint32_t kRead = 1, kWrite = 2, kExecute = 4;  // a segment's protections

// An access the emulated code may not make, met by the device on its behalf: the address, and
// what was tried there.
class GuestFault : public std::runtime_error {
  public:
    GuestFault(Address address, const std::string& what)
        : std::runtime_error(what), address_(address) {}
    Address address() const { return address_; }

  private:
    Address address_;
};

class GuestMemory {
  public:
    explicit GuestMemory(uc_struct* engine);

    // Maps [begin, begin + size) (page-aligned) with `protection`, backed by `host`, which must
    // stay valid for the life of the process; throws std::runtime_error when it cannot.
    void map(Address begin, std::uint64_t size, std::uint32_t protection, unsigned char* host);
    // Unmaps what map() mapped at `begin` with `size` (nothing else); throws std::runtime_error
    // when the CPU cannot.
    void unmap(Address begin, std::uint64_t size);

    template <class T>
    T read(Address address) const {
        T value;
        std::memcpy(&value, span(address, sizeof(T), kRead), sizeof(T));
        return value;
    }
    template <class T>
    void write(Address address, T value) {
        std::memcpy(span(address, sizeof(T), kWrite), &value, sizeof(T));
    }

    // The loader's copy of an image's bytes into its mapped segments, before their protections
    // hold for the emulated code; throws GuestFault where nothing is mapped.
    void copyIn(Address address, const void* bytes, std::uint64_t size);

    // The NUL-terminated string at `address`, at most `limit` bytes before its NUL.
    std::string readString(Address address, std::size_t limit = 4096) const;

    // The host bytes behind [address, address + size), all of which the emulated code may
    // access with `access` (kRead or kWrite); throws GuestFault when any of it is not so.
    unsigned char* span(Address address, std::uint64_t size, std::uint32_t access) const;

    // A page of the device's own that the emulated code may read: fresh bytes of `size`, and
    // the guest address of the same text, kept once per text.
    Address give(std::uint64_t size, std::uint64_t alignment);
    Address keepString(std::string_view text);
    // The host bytes of what give() answered, for the device to fill.
    unsigned char* given(Address address) { return givenHost_ + (address - layout::kGivenPages); }

  private:
    struct Region {
        std::uint64_t size;
        std::uint32_t protection;
        unsigned char* host;
    };
    uc_struct* engine_;
    std::map<Address, Region> regions_;  // by their first address
    unsigned char* givenHost_ = nullptr;
    Address givenUsed_ = layout::kGivenPages;
    std::unordered_map<std::string, Address> kept_;
};

// Fresh zeroed host pages, committed as they are touched, that back guest memory; never freed.
unsigned char* hostPages(std::uint64_t size);

}  // namespace device::machine
