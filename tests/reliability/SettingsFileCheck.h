// The settings file as another process sees it on disk, read with libplist: each entry as text
// ("bool true", "int 10", "string maps:"), or nothing when the file is not one whole dictionary.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace reliability {

using Entries = std::map<std::string, std::string>;

std::optional<Entries> entriesOnDisk(const std::filesystem::path& file);

// The temporary files that writers left beside `file` (each one a write cut short).
int leftoverTemporaries(const std::filesystem::path& file);

}  // namespace reliability
