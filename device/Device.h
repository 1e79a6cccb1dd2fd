// The simulated device as a whole: laying the deliverables into its root, and booting it once per
// process.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "device/profile/Profile.h"

namespace device {

// Lays the deliverables and the artwork into the root as a device holds them, afresh: each file
// replaced by a new one, so a library that another process has mapped keeps its old content.
// Removes only what an earlier install laid (its manifest says what). Throws RootFault when the
// root cannot take them.
void installDeliverables(const Profile& profile);

// Installs the Debian package `deb` into the root that the device's file system serves, with the
// checks of dpkg: its archive, its fields and its relations to the device's packages. All or
// nothing: a refused package lays no file. Answers the device paths of the package's files.
// Throws PackageRefused, naming why, or RootFault when the root cannot take the files.
std::set<std::string> installDebianPackage(const Profile& profile,
                                           const std::filesystem::path& deb);

// Defines the platform's classes, lays the deliverables into the root and starts SpringBoard.
// One device per process: a second boot throws.
void boot(const Profile& profile);

}  // namespace device
