#include "device/machine/Selectors.h"

#include <string>
#include <unordered_map>

#include "device/machine/Cpu.h"

namespace device::machine {

namespace {

// The host's selector of each name the device kept in guest memory, by its guest address.
std::unordered_map<std::uint64_t, SEL>& kept() {
    static std::unordered_map<std::uint64_t, SEL> selectors;
    return selectors;
}

}  // namespace

std::uint64_t appleSelector(std::string_view name) {
    const std::string text(name);
    const Address address = Cpu::shared().memory().keepString(text);
    kept().try_emplace(address, sel_registerName(text.c_str()));
    return address;
}

std::uint64_t appleSelector(SEL selector) {
    return selector == nullptr ? 0 : appleSelector(sel_getName(selector));
}

SEL gnuSelector(std::uint64_t apple) {
    if (apple == 0) return nullptr;
    auto found = kept().find(apple);
    if (found != kept().end()) return found->second;
    // A name of the file's own: read afresh each time, as the memory that holds it may change.
    return sel_registerName(Cpu::shared().memory().readString(apple).c_str());
}

}  // namespace device::machine
