#include "tests/support/BuildUnderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_support {
namespace {

// FERROWICK_TEST_BUILD, empty when it is not set.
std::string named() {
    const char* value = std::getenv("FERROWICK_TEST_BUILD");
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

device::Build buildUnderTest() {
    const std::string value = named();
    if (value.empty()) return device::Build::forLinux;
    const std::string name = value.substr(0, value.find('@'));
    const std::optional<device::Build> build = device::buildNamed(name);
    if (!build) ADD_FAILURE() << "FERROWICK_TEST_BUILD names no build: " << value;
    return build.value_or(device::Build::forLinux);
}

std::optional<std::string> modelUnderTest() {
    const std::string value = named();
    const std::size_t at = value.find('@');
    if (at == std::string::npos) return std::nullopt;
    return value.substr(at + 1);
}

sim::RunOptions runOptionsUnderTest() {
    sim::RunOptions options;
    options.build = buildUnderTest();
    options.model = modelUnderTest();
    return options;
}

}  // namespace testing_support
