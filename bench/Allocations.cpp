#include "bench/Allocations.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>

namespace bench {
namespace {
std::atomic<long> allocations{0};
std::atomic<long> liveBytes{0};
std::atomic<long> peakBytes{0};
}  // namespace
}  // namespace bench

#if defined(__SANITIZE_ADDRESS__)

long bench::allocationCount() {
    return -1;
}

long bench::peakHeapBytesOf(const std::function<void()>& work) {
    work();
    return -1;
}

#else

namespace {

// A block handed out, counted by the bytes it really holds.
void* given(void* block) {
    if (block == nullptr) return block;
    const long now = bench::liveBytes.fetch_add(static_cast<long>(malloc_usable_size(block)),
                                                std::memory_order_relaxed) +
                     static_cast<long>(malloc_usable_size(block));
    long peak = bench::peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !bench::peakBytes.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void takenBack(void* block) {
    if (block != nullptr)
        bench::liveBytes.fetch_sub(static_cast<long>(malloc_usable_size(block)),
                                   std::memory_order_relaxed);
}

}  // namespace

// glibc's own entry points: the counting versions below stand in for the allocator's for every
// library of the process, and hand each request on unchanged.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return given(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return given(__libc_calloc(count, size));
}
void* realloc(void* block, std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    takenBack(block);
    return given(__libc_realloc(block, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return given(__libc_memalign(alignment, size));
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    *block = given(__libc_memalign(alignment, size));
    return *block == nullptr ? ENOMEM : 0;
}
void free(void* block) {
    takenBack(block);
    __libc_free(block);
}
}

long bench::allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

long bench::peakHeapBytesOf(const std::function<void()>& work) {
    const long before = liveBytes.load(std::memory_order_relaxed);
    peakBytes.store(before, std::memory_order_relaxed);
    work();
    return peakBytes.load(std::memory_order_relaxed) - before;
}

#endif
