// The simulated SpringBoard process.
#pragma once

#include "device/Device.h"

namespace device {

inline constexpr const char* kSpringBoardBundleId = "com.apple.springboard";

// Defines the host classes of the profile's generation and launches SpringBoard: the substrate
// loads its libraries, the switch host its bundles.
void startSpringBoard(const Profile& profile);

}  // namespace device
