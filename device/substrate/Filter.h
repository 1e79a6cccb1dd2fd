// A substrate filter (the Filter dictionary of a library's .plist), judged as the substrate
// judges it for the process it starts in: CoreFoundationVersion, when given, is an array of a
// lower bound and an optional upper bound (exclusive) on the process's Core Foundation version;
// then, when Bundles or Executables is given, the process must be one they name. A filter with
// neither list loads into every process its version range allows.
#pragma once

#include <objc/objc.h>

#include <optional>
#include <string>

namespace device {

struct FilteredProcess {
    std::string bundleIdentifier;  // "com.apple.springboard"
    std::string executable;        // "SpringBoard"
    double coreFoundationVersion = 0;
};

// Nothing when the library loads into `process`; else the reason it does not: "filter", or
// "filter: ..." naming what in the filter cannot be read. `plist` is the whole .plist (nil when
// it is absent or no dictionary).
std::optional<std::string> filterRefusal(id plist, const FilteredProcess& process);

}  // namespace device
