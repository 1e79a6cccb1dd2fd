#include "tools/sim/Artifacts.h"

#include <filesystem>

namespace sim {

namespace {
// <base> of <base>/bin/PROGRAM.
std::filesystem::path programBase() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}
}  // namespace

device::Artifacts builtArtifacts() {
    const std::filesystem::path base = programBase();
    const std::filesystem::path share = base / "share/ferrowick";
    return device::Artifacts{base / "lib/extension/Ferrowick.dylib",
                             base / "lib/switch/Ferrowick",
                             share / "resources/Ferrowick.plist",
                             share / "resources/Info.plist",
                             share / "artwork",
                             share / "resources/SettingsPane.plist"};
}

std::filesystem::path pageFolder() {
    return programBase() / "share/ferrowick/web";
}

std::filesystem::path installedExamplesFolder() {
    return programBase() / "share/ferrowick/examples";
}

}  // namespace sim
