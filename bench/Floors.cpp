#include "bench/Floors.h"

#include <plist/plist.h>

#include <cstdio>
#include <unordered_set>

namespace bench {

namespace {

std::string wholeFile(const std::filesystem::path& file) {
    std::string bytes(std::filesystem::file_size(file), '\0');
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    return bytes;
}

}  // namespace

void parseSettingsWithLibplist(benchmark::State& state, const std::filesystem::path& file) {
    for (auto _ : state) {
        const std::string bytes = wholeFile(file);
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        if (plist_get_node_type(root) != PLIST_DICT)
            state.SkipWithError("the settings file is no dictionary");
        plist_free(root);
    }
    const std::string bytes = wholeFile(file);
    state.counters["binary"] =
        plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size())) ? 1 : 0;
}

void lookUpEveryApplication(benchmark::State& state, const std::vector<std::string>& keep,
                            const std::vector<std::string>& apps) {
    const std::unordered_set<std::string> kept(keep.begin(), keep.end());
    for (auto _ : state) {
        std::size_t found = 0;
        for (const std::string& app : apps) found += kept.count(app);
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace bench
