// The build that a device-level test boots: the Linux one, unless the phone build's re-run of the
// device-level suites names another in FERROWICK_TEST_BUILD ("linux" or "phone").
#pragma once

#include "device/profile/Profile.h"

namespace testing_support {

device::Build buildUnderTest();

}  // namespace testing_support
