// The device that a device-level test boots: the Linux build on the default model, unless a
// re-run of the device-level suites names another in FERROWICK_TEST_BUILD as BUILD[@MODEL]:
// "phone" for the phone build on the default model, "phone@iphone5" for it on the iPhone 5.
#pragma once

#include <optional>
#include <string>

#include "device/profile/Profile.h"
#include "tools/sim/Runner.h"

namespace testing_support {

device::Build buildUnderTest();
// The model's name as the command line takes it; none for the default model.
std::optional<std::string> modelUnderTest();
// A scenario run's default options, on that build and model.
sim::RunOptions runOptionsUnderTest();

}  // namespace testing_support
