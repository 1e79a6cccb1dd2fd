// The settings side of the least work that a kill pass, a presentation or a reload must do,
// measured on its own with libplist: reading and parsing the settings file (its counter
// "binary" says which form the file has), and for a kill pass also indexing the file's keys
// (libplist looks a key up along the whole dictionary) and one lookup per application.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

void parseSettingsWithLibplist(benchmark::State& state, const std::filesystem::path& file);
void lookUpKeepEntries(benchmark::State& state, const std::filesystem::path& file,
                       const std::vector<std::string>& apps);

}  // namespace bench
