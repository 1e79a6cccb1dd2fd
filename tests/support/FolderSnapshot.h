// What a folder holds, to compare before and after a run: every entry below it with its kind,
// its bytes (files) or its target (links), never following a link.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

using Snapshot = std::map<std::string, std::string>;

Snapshot snapshotOf(const std::filesystem::path& folder);

}  // namespace testing_support
