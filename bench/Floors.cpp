#include "bench/Floors.h"

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "bench/Allocations.h"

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

struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Tree = std::unique_ptr<void, PlistDeleter>;

Tree parsed(const std::filesystem::path& file) {
    const std::string bytes = wholeFile(file);
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return Tree(root);
}

// The root dictionary's values by key, the keys being libplist's own copies (kept, then freed).
class KeyIndex {
  public:
    explicit KeyIndex(plist_t dictionary) {
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(dictionary, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(dictionary, iterator, &key, &value);
            if (value == nullptr) break;
            keys_.emplace_back(key, std::free);
            values_[key] = value;
        }
        std::free(iterator);
    }

    bool isTrue(std::string_view key) const {
        auto found = values_.find(key);
        uint8_t value = 0;
        if (found != values_.end() && plist_get_node_type(found->second) == PLIST_BOOLEAN)
            plist_get_bool_val(found->second, &value);
        return value != 0;
    }

  private:
    std::vector<std::unique_ptr<char, void (*)(void*)>> keys_;
    std::unordered_map<std::string_view, plist_t> values_;
};

// The keep entries of one pass: parse, index, one lookup per application. Answers how many
// applications are kept.
long keptApplications(const std::filesystem::path& file, const std::vector<std::string>& apps) {
    const Tree root = parsed(file);
    const KeyIndex index(root.get());
    long kept = 0;
    for (const std::string& app : apps) kept += index.isTrue(app);
    return kept;
}

}  // namespace

void parseSettingsWithLibplist(benchmark::State& state, const std::filesystem::path& file) {
    for (auto _ : state) {
        const Tree root = parsed(file);
        if (plist_get_node_type(root.get()) != PLIST_DICT)
            state.SkipWithError("the settings file is no dictionary");
    }
    const std::string bytes = wholeFile(file);
    state.counters["binary"] =
        plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size())) ? 1 : 0;
}

void lookUpKeepEntries(benchmark::State& state, const std::filesystem::path& file,
                       const std::vector<std::string>& apps) {
    for (auto _ : state) benchmark::DoNotOptimize(keptApplications(file, apps));
    state.counters["allocations"] =
        static_cast<double>(allocationsOf([&] { keptApplications(file, apps); }));
}

}  // namespace bench
