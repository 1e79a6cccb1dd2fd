// A Debian binary package (.deb) as dpkg reads it: an ar archive whose members are debian-binary,
// control.tar[.COMPRESSION] (the control file) and data.tar[.COMPRESSION] (the files to install),
// in that order, read as dpkg-deb reads them. The package is outside input: its size, its members'
// sizes and the bytes each member inflates to are bounded before they are held, and an entry whose
// path is absolute, leaves the root by "..", holds a newline, is too long for a file system,
// clashes with another entry, or is no plain file or folder is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/package/ControlFile.h"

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
    ControlFields control;
    std::vector<PackageEntry> entries;  // data.tar's, in archive order

    // A field's value, "" when the control file has none.
    std::string field(std::string_view name) const;
};

// Throws PackageRefused for a package that dpkg-deb would not read, or that the device cannot lay.
DebianPackage readDebianPackage(std::istream& in);
DebianPackage readDebianPackage(std::span<const std::uint8_t> bytes);
// The package file, refused before it is read when it is larger than any package the device
// takes.
DebianPackage readDebianPackageFile(const std::filesystem::path& file);

}  // namespace device
