#include "tools/sim/Artifacts.h"

#include <filesystem>

namespace sim {

namespace {
// <base> of <base>/bin/PROGRAM.
std::filesystem::path programBase() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}
// The phone build's package: beside the build's bin/ in a build tree, where `make package` writes
// it, and in share/ferrowick/ once installed.
std::filesystem::path phonePackage(const std::filesystem::path& base) {
    const std::string name = "ferrowick_" FERROWICK_VERSION "_iphoneos-arm.deb";
    const bool buildTree = std::filesystem::exists(base / "CMakeCache.txt");
    if (buildTree || std::filesystem::exists(base / name)) return base / name;
    return base / "share/ferrowick" / name;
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
                             share / "resources/SettingsPane.plist",
                             phonePackage(base)};
}

std::filesystem::path pageFolder() {
    return programBase() / "share/ferrowick/web";
}

std::filesystem::path installedExamplesFolder() {
    return programBase() / "share/ferrowick/examples";
}

}  // namespace sim
