// A library of the phone build planted in a device root as a package would lay it: compiled for
// arm64 from its source, linked against the platform's stubs, signed, and given the filter that
// loads it into SpringBoard.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Lays NAME.dylib and NAME.plist in the root's DynamicLibraries; the build's files go beside the
// root. False, with the failing command in the test's failures, when a step fails.
bool plantPhoneLibrary(const std::filesystem::path& root, const std::string& name,
                       const std::string& source);

}  // namespace testing_support
