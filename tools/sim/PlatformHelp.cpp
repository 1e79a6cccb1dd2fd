#include "tools/sim/PlatformHelp.h"

#include <stdexcept>

#include "device/MachineLibrary.h"

namespace sim {

std::string platformExportsList() {
    const auto exports = device::platformExports();
    if (const std::string* error = std::get_if<std::string>(&exports))
        throw std::runtime_error("the phone build's machine cannot be opened: " + *error);
    constexpr std::size_t kWidth = 96;
    std::string text, library, line;
    const auto endLine = [&] {
        if (!line.empty()) text += "   " + line + "\n";
        line.clear();
    };
    for (const auto& [from, symbol] : std::get<0>(exports)) {
        if (from != library) {
            endLine();
            text += from + "\n";
            library = from;
        }
        if (line.size() + 1 + symbol.size() > kWidth) endLine();
        line += " " + symbol;
    }
    endLine();
    return text;
}

std::string platformHelpText() {
    return "What the device gives a Mach-O file of the phone build (--build phone) to import,\n"
           "library by library. A file that imports anything else is refused with dyld's\n"
           "\"Symbol not found\". Classes are looked up at run time (objc_getClass), not\n"
           "imported.\n\n" +
           platformExportsList();
}

}  // namespace sim
