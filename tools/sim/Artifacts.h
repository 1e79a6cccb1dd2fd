// The deliverables and resources of this build, as the installer lays them into a device root.
#pragma once

#include "device/Device.h"

namespace sim {

// Found relative to the running program, in the layout of the build tree and of an installed
// one: <base>/bin/PROGRAM, <base>/lib/{extension,switch}/, <base>/share/ferrowick/.
device::Artifacts builtArtifacts();
// The booted device's page (HTML, CSS and JavaScript), in the same layout.
std::filesystem::path pageFolder();
// The example scenarios of an installed tree; a build tree has none (they stay in examples/ of
// the source).
std::filesystem::path installedExamplesFolder();

}  // namespace sim
