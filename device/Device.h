// The simulated device as a whole: laying the deliverables into its root, and booting it once per
// process.
#pragma once

#include <filesystem>

#include "device/profile/Profile.h"

namespace device {

// Lays the deliverables and the artwork into the root as a device holds them, afresh: each file
// replaced by a new one, so a library that another process has mapped keeps its old content.
// Removes only what an earlier install laid (its manifest says what). Throws RootFault when the
// root cannot take them.
void installDeliverables(const Profile& profile);

// Installs the package file into the booted device's root as dpkg does, with the checks of boot
// (installDeliverables: the package's form and its Depends), and traces package-installed. The
// root holds one package: what the earlier install laid and this one lacks goes. Throws
// PackageRefused, with nothing laid, and std::logic_error on a device of the Linux build, which
// runs the deliverables built for Linux.
void installPackage(const std::filesystem::path& file);

// Defines the platform's classes, lays the deliverables into the root and starts SpringBoard.
// One device per process: a second boot throws.
void boot(const Profile& profile);

}  // namespace device
