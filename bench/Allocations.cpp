#include "bench/Allocations.h"

#include <atomic>
#include <cstddef>

namespace bench {
namespace {
std::atomic<long> allocations{0};
}  // namespace
}  // namespace bench

#if defined(__SANITIZE_ADDRESS__)

long bench::allocationCount() {
    return -1;
}

#else

// glibc's own entry points: the counting versions below stand in for malloc, calloc and
// realloc for every library of the process, and hand each request on unchanged.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}

long bench::allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

#endif
