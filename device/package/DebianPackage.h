// A Debian binary package (.deb) as dpkg reads it: an ar archive whose members are
// debian-binary, control.tar.* (the control file) and data.tar.* (the files to install), read with
// libarchive. The package is outside input: its size, its members' and its entries' sizes are
// bounded, and an entry whose path is absolute, leaves the root by "..", or is no plain file or
// folder is refused.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace device {

// A package that cannot be installed; what() names why.
struct PackageRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PackageEntry {
    std::string path;  // a device path: "/Library/Switches/Ferrowick.bundle/Info.plist"
    bool folder = false;
    unsigned mode = 0;
    std::string bytes;  // a file's content
};

struct DebianPackage {
    std::map<std::string, std::string> control;  // field name → value (continuation lines joined)
    std::vector<PackageEntry> entries;           // data.tar's, in archive order
};

// Throws PackageRefused for bytes that are not a package dpkg would install.
DebianPackage readDebianPackage(std::span<const std::uint8_t> bytes);

}  // namespace device
