// The least work that a kill pass, a presentation or a reload must do, measured on its own:
// reading and parsing the settings file with libplist (its counter "binary" says which form the
// file has), and one hash lookup per application.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

void parseSettingsWithLibplist(benchmark::State& state, const std::filesystem::path& file);
void lookUpEveryApplication(benchmark::State& state, const std::vector<std::string>& keep,
                            const std::vector<std::string>& apps);

}  // namespace bench
