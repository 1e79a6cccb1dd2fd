#include "tools/sim/Artifacts.h"

#include <filesystem>

namespace sim {

device::Artifacts builtArtifacts() {
    const std::filesystem::path base =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    const std::filesystem::path share = base / "share/ferrowick";
    return device::Artifacts{base / "lib/extension/Ferrowick.dylib", base / "lib/switch/Ferrowick",
                             share / "resources/Ferrowick.plist", share / "resources/Info.plist",
                             share / "artwork"};
}

}  // namespace sim
