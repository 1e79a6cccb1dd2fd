// Heap allocations made by this process, counted at malloc, calloc, realloc and the aligned
// allocators (operator new and libplist allocate through them), so that a case can say how many
// one run of it makes and how much of the heap it holds at its peak.
#pragma once

#include <functional>

namespace bench {

// The allocations made so far; -1 when they are not counted (a sanitizer's allocator).
long allocationCount();

// The heap bytes that one call of `work` holds at its peak above what was held before; -1 when
// they are not counted.
long peakHeapBytesOf(const std::function<void()>& work);

// The allocations that one call of `work` makes.
template <class Work>
long allocationsOf(Work&& work) {
    const long before = allocationCount();
    work();
    return allocationCount() - before;
}

}  // namespace bench
