// `erase`: the device's own data goes (everything under <root>/var: the settings file, the
// organiser's files), and what the installer lays into the root stays. Nothing is followed
// out of the root: links are removed as links, through the root's open descriptor.
#pragma once

#include "device/system/FileSystem.h"

namespace sim {

// Throws device::RootFault naming what could not be removed.
void eraseRoot(device::FileSystem& root);

}  // namespace sim
