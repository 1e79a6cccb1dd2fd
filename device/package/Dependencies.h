// A package's Depends field held against the packages the device provides, as dpkg holds it:
// every comma-separated group must be met by one of its '|' alternatives, a name with an
// optional relation to a version (>=, <=, >>, <<, =) compared by Debian's version order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace device {

// The packages a device provides, by name, with their versions.
using ProvidedPackages = std::map<std::string, std::string, std::less<>>;

// Debian's order of two versions ([epoch:]upstream[-revision]): negative, zero or positive.
int compareDebianVersions(std::string_view a, std::string_view b);

// The first group of `depends` that the device cannot meet, with why; nothing when all are met.
// Throws std::invalid_argument for a field that is no dependency list.
std::optional<std::string> unmetDependency(std::string_view depends,
                                           const ProvidedPackages& provided);

}  // namespace device
