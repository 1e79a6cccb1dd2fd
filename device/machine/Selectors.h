// Selectors across the two runtimes: the emulated code's are Apple's, a unique C string per
// name; the host's are GNU's SEL. Each name is kept once, so the mapping holds both ways.
#pragma once

#include <objc/runtime.h>

#include <cstdint>

namespace device::machine {

// The emulated code's selector for `name`: the same address for the same name.
std::uint64_t appleSelector(const char* name);
std::uint64_t appleSelector(SEL selector);

// The host's selector for an emulated selector (a C string in memory both sides see).
SEL gnuSelector(std::uint64_t appleSelector);

}  // namespace device::machine
