// What a folder holds, to compare before and after a run: every entry below it with its kind,
// its bytes (files) or its target (links), never following a link.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Snapshot = std::map<std::string, std::string>;

Snapshot snapshotOf(const std::filesystem::path& folder);

// A fresh folder for a test of hostile roots, holding "root" (not made) and "outside", where
// `outsideFiles` (relative path, bytes) are laid as the user's own files.
struct HostileScratch {
    std::filesystem::path scratch, root, outside;
};
HostileScratch makeHostileScratch(
    const std::vector<std::pair<std::string, std::string>>& outsideFiles);

}  // namespace testing_support
