// Heap allocations made by this process, counted at malloc, calloc and realloc (operator new
// and libplist allocate through them), so that a case can say how many one run of it makes.
#pragma once

namespace bench {

// The allocations made so far; -1 when they are not counted (a sanitizer's allocator).
long allocationCount();

// The allocations that one call of `work` makes.
template <class Work>
long allocationsOf(Work&& work) {
    const long before = allocationCount();
    work();
    return allocationCount() - before;
}

}  // namespace bench
