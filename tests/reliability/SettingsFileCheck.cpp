#include "tests/reliability/SettingsFileCheck.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace reliability {
namespace {

std::string textOf(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value ? "bool true" : "bool false";
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return "int " + std::to_string(static_cast<long long>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return "real " + std::to_string(value);
        }
        case PLIST_STRING: {
            char* value = nullptr;
            plist_get_string_val(node, &value);
            std::string text = std::string("string ") + (value ? value : "");
            std::free(value);
            return text;
        }
        default:
            return "other";
    }
}

Entries entriesOf(plist_t dict) {
    Entries entries;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        if (key == nullptr) break;
        entries[key] = textOf(value);
        std::free(key);
    }
    std::free(iter);
    return entries;
}

}  // namespace

std::optional<Entries> entriesOnDisk(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    std::optional<Entries> entries;
    if (root != nullptr && plist_get_node_type(root) == PLIST_DICT) entries = entriesOf(root);
    plist_free(root);
    return entries;
}

int leftoverTemporaries(const std::filesystem::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(prefix)) ++count;
    }
    return count;
}

}  // namespace reliability
