// The deliverables and resources of this build, as the installer lays them into a device root.
#pragma once

#include "device/Device.h"

namespace sim {

device::Artifacts builtArtifacts();

}  // namespace sim
