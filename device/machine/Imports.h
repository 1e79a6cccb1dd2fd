// The simulated platform as the emulated code links against it: every function a shipped file
// may import is a trap into C++ that does it on the device (GNU's runtime for the runtime's
// functions, the device's own Core Foundation, libSystem and substrate), and every data symbol
// is the device's own variable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/machine/Cpu.h"

namespace device::machine {

// The address that `symbol` (as the file names it, "_objc_msgSend") of the library installed as
// `library` binds to; nothing when that library does not export it.
std::optional<Address> platformSymbol(std::string_view library, std::string_view symbol);

// Every symbol that a shipped file may import, with the install name of the library that exports
// it, ordered by library and then by name: the table that platformSymbol binds from, read out.
std::vector<std::pair<std::string, std::string>> platformExports();

// Binds a lazy pointer the first time its stub runs: given the image's private word and the
// offset of the binding's opcodes, answers the address the pointer now holds.
using LazyBinder = std::function<Address(Address imagePrivate, std::uint32_t lazyOffset)>;
void setLazyBinder(LazyBinder binder);

}  // namespace device::machine
