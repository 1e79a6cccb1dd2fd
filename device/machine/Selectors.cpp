#include "device/machine/Selectors.h"

#include <string>
#include <unordered_map>

namespace device::machine {

namespace {

struct Names {
    std::unordered_map<std::string, const char*> byName;  // the kept C string of each name
    std::unordered_map<std::uint64_t, SEL> gnuOf;
};

Names& names() {
    static Names kept;
    return kept;
}

}  // namespace

std::uint64_t appleSelector(const char* name) {
    auto& byName = names().byName;
    auto found = byName.find(name);
    if (found == byName.end()) {
        // The runtime keeps a selector's name for the life of the process.
        found = byName.emplace(name, sel_getName(sel_registerName(name))).first;
    }
    return reinterpret_cast<std::uint64_t>(found->second);
}

std::uint64_t appleSelector(SEL selector) {
    return selector == nullptr ? 0 : appleSelector(sel_getName(selector));
}

SEL gnuSelector(std::uint64_t apple) {
    if (apple == 0) return nullptr;
    auto& gnuOf = names().gnuOf;
    auto found = gnuOf.find(apple);
    if (found == gnuOf.end())
        found = gnuOf.emplace(apple, sel_registerName(reinterpret_cast<const char*>(apple))).first;
    return found->second;
}

}  // namespace device::machine
