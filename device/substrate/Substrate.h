// The hooking substrate: method replacement, and the loader of the libraries in
// /Library/MobileSubstrate/DynamicLibraries whose filter names the host process.
#pragma once

#include <string>
#include <vector>

namespace device {

inline constexpr std::string_view kDynamicLibrariesFolder =
    "/Library/MobileSubstrate/DynamicLibraries";

// Opens, in name order, every library whose filter plist lets it into the process of
// `bundleIdentifier` and `executable` (device/substrate/Filter.h); the libraries' initialisers run
// as they are opened. Each opened library is traced as `library-loaded` with the build it came
// from, each skipped one as `library-skipped` with the reason.
void loadDynamicLibraries(const std::string& bundleIdentifier, const std::string& executable);

}  // namespace device
