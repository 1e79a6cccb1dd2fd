#include "tests/support/BuildUnderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_support {

device::Build buildUnderTest() {
    const char* name = std::getenv("FERROWICK_TEST_BUILD");
    if (name == nullptr) return device::Build::forLinux;
    const std::optional<device::Build> build = device::buildNamed(name);
    if (!build) ADD_FAILURE() << "FERROWICK_TEST_BUILD names no build: " << name;
    return build.value_or(device::Build::forLinux);
}

}  // namespace testing_support
