// A library of the phone build planted into a fresh device root: a small C++ source compiled for
// the phone, linked against the platform's stubs, signed, and given a filter plist that loads it
// into SpringBoard after the extension.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"

namespace cpu_tests {

inline constexpr const char* kPlanted = "/Library/MobileSubstrate/DynamicLibraries/Planted.dylib";
// The filter plist that loads a planted library into SpringBoard.
inline constexpr const char* kSpringBoardFilter =
    "<plist><dict><key>Filter</key><dict><key>Bundles</key><array>"
    "<string>com.apple.springboard</string></array></dict></dict></plist>";

// Builds `source` with the compiler flags `defines`, linked against the text-based stubs
// `libraries` (paths), signed with the install name `installName`, into `output`; the build's
// own files go into `scratch`.
void buildPlanted(const std::filesystem::path& scratch, const std::string& source,
                  const std::string& defines, const std::vector<std::string>& libraries,
                  const std::string& installName, const std::filesystem::path& output);
// The platform's stub of one library, as the package links it ("libobjc").
std::string platformStub(const std::string& name);

class PlantedLibraryTest : public testing_support::DeviceTest {
  protected:
    // Builds `source` with the compiler flags `defines` ("-DFAULT=1"), linked against the
    // text-based stubs `libraries` (paths), signed, into the root of a phone-build device.
    void plant(const std::string& source, const std::string& defines,
               const std::vector<std::string>& libraries);

    // The reason of SpringBoard's crash; empty when it did not crash.
    std::string crashReport() const;
};

}  // namespace cpu_tests
