// Fuzz target: any bytes as the package that a phone-build device installs. The reader either
// reads it or refuses it with PackageRefused; a package it reads has only device paths that stay
// in the root, no path that is both a file and a folder, and its version and relations are each
// either held, failed with a reason, or refused as unreadable.
// Anything else (another exception, a sanitizer report, a hang, memory past the limit) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <stdexcept>
#include <string>

#include "device/package/DebianPackage.h"
#include "device/package/Dependencies.h"

namespace {

bool staysInTheRoot(const std::string& path) {
    if (!path.starts_with("/")) return false;
    for (std::size_t at = 0; (at = path.find("/..", at)) != std::string::npos; ++at)
        if (at + 3 == path.size() || path[at + 3] == '/') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    device::DebianPackage package;
    try {
        package = device::readDebianPackage(std::span<const std::uint8_t>(data, size));
    } catch (const device::PackageRefused&) {
        return 0;
    }
    std::map<std::string, bool> folders;
    for (const auto& entry : package.entries) {
        if (!staysInTheRoot(entry.path) || entry.path.find('\n') != std::string::npos) std::abort();
        const auto [kind, added] = folders.emplace(entry.path, entry.folder);
        if (kind->second != entry.folder) std::abort();
    }
    const device::ProvidedPackages provided{{"mobilesubstrate", "0.9.5101"}, {"firmware", "8.4"}};
    const auto held = [](const auto& check) {
        try {
            check();
        } catch (const std::invalid_argument&) {
        }
    };
    held([&] { device::checkDebianVersion(package.field("Version")); });
    held([&] { device::unmetDependency(package.field("Pre-Depends"), provided); });
    held([&] { device::unmetDependency(package.field("Depends"), provided); });
    held([&] { device::presentConflict(package.field("Conflicts"), "Conflicts", provided); });
    return 0;
}
