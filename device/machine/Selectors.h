// Selectors across the two runtimes: the emulated code's are Apple's, a unique C string per
// name, kept in the device's pages of guest memory; the host's are GNU's SEL. Each name is kept
// once, so the mapping holds both ways.
#pragma once

#include <objc/runtime.h>

#include <cstdint>
#include <string_view>

namespace device::machine {

// The emulated code's selector for `name`: the same guest address for the same name.
std::uint64_t appleSelector(std::string_view name);
std::uint64_t appleSelector(SEL selector);

// The host's selector for an emulated one: any C string in guest memory names one, as on the
// phone; throws GuestFault when there is none at that address.
SEL gnuSelector(std::uint64_t appleSelector);

}  // namespace device::machine
