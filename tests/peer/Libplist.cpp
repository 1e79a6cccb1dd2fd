#include "tests/peer/Libplist.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace peer {

Plist parsedPlist(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return Plist(root);
}

std::map<std::string, plist_t> entriesOf(plist_t dictionary) {
    std::map<std::string, plist_t> entries;
    if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT) return entries;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(dictionary, iterator, &key, &item);
        if (item == nullptr) break;
        entries[key ? key : ""] = item;
        std::free(key);
    }
    std::free(iterator);
    return entries;
}

std::optional<std::string> stringOf(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return std::string(text ? text : "", text ? length : 0);
}

}  // namespace peer
