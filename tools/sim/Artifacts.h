// The deliverables and resources of this build, as the installer lays them into a device root.
#pragma once

#include "device/Device.h"

namespace sim {

// Found relative to the running program, in the layout of the build tree and of an installed
// one: <base>/bin/PROGRAM, <base>/lib/{extension,switch}/, <base>/share/ferrowick/.
device::Artifacts builtArtifacts();

}  // namespace sim
