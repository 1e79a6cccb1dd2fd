// A library of the phone build planted into a fresh device root: a small C++ source compiled for
// the phone, linked against the platform's stubs, signed, and given a filter plist that loads it
// into SpringBoard after the extension.
#pragma once

#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"

namespace cpu_tests {

inline constexpr const char* kPlanted = "/Library/MobileSubstrate/DynamicLibraries/Planted.dylib";

class PlantedLibraryTest : public testing_support::DeviceTest {
  protected:
    // Builds `source` with the compiler flags `defines` ("-DFAULT=1"), linked against the
    // text-based stubs `libraries` (paths), signed, into the root of a phone-build device.
    void plant(const std::string& source, const std::string& defines,
               const std::vector<std::string>& libraries);
    // The platform's stub of one library, as the package links it ("libobjc").
    static std::string platformStub(const std::string& name);

    // The reason of SpringBoard's crash; empty when it did not crash.
    std::string crashReport() const;
};

}  // namespace cpu_tests
