#include "tests/reliability/SettingsFileCheck.h"

#include "tests/peer/Libplist.h"
#include "tests/support/HostFiles.h"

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
        case PLIST_STRING:
            return "string " + peer::stringOf(node).value_or("");
        default:
            return "other";
    }
}

}  // namespace

std::optional<Entries> entriesOnDisk(const std::filesystem::path& file) {
    const peer::Plist root = peer::parsedPlist(testing_support::fileContents(file));
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    Entries entries;
    for (const auto& [key, item] : peer::entriesOf(root.get())) entries[key] = textOf(item);
    return entries;
}

int leftoverTemporaries(const std::filesystem::path& file) {
    const std::string prefix = "." + file.filename().string() + ".ferrowick-new-";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(prefix)) ++count;
    }
    return count;
}

}  // namespace reliability
