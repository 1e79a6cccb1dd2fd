// A package's relations held against the packages the device provides, as dpkg holds them: every
// comma-separated group of a Depends (or Pre-Depends) must be met by one of its '|' alternatives,
// and no package of a Conflicts (or Breaks) may be present. Each names a package, regardless of
// case, with an optional relation to a version (>=, <=, >>, <<, =, and the deprecated < and >
// read as <= and >=) compared by Debian's version order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace device {

// The packages a device provides, by name, with their versions.
using ProvidedPackages = std::map<std::string, std::string, std::less<>>;

// Throws std::invalid_argument, with dpkg's reason, for a version that dpkg refuses.
void checkDebianVersion(std::string_view version);

// Throws std::invalid_argument, with dpkg's reason, for a package name that dpkg refuses.
void checkPackageName(std::string_view name);

// Debian's order of two versions ([epoch:]upstream[-revision]): negative, zero or positive.
int compareDebianVersions(std::string_view a, std::string_view b);

// The first group of `depends` that the device cannot meet, with why; nothing when all are met.
// Throws std::invalid_argument for a field that is no dependency list.
std::optional<std::string> unmetDependency(std::string_view depends,
                                           const ProvidedPackages& provided);

// The first package of `conflicts`, the field named `field`, that the device has, with why;
// nothing when it has none. Throws std::invalid_argument for a field that is no list of packages
// (alternatives among them).
std::optional<std::string> presentConflict(std::string_view conflicts, std::string_view field,
                                           const ProvidedPackages& provided);

}  // namespace device
