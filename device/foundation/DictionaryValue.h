// The payload of NSDictionary and NSMutableDictionary: entries read lazily from a property-list
// tree.
#pragma once

#include <objc/runtime.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device/foundation/PlistTree.h"
#include "device/runtime/RootObject.h"

namespace device {

// String keys in insertion order, with a hash index for lookups. Owns keys and values.
// A dictionary read from a file keeps the entries it has not been asked for in the file's tree
// and makes their objects on first use, so that a lookup of a few keys in a large file costs
// no more than the parse and the lookups: one index serves both, one hash lookup a key.
// Nested dictionaries share that tree.
struct DictionaryValue final : Payload {
    ~DictionaryValue() override;

    // Keeps the entries of `dictionary`, a node of `document`, unread.
    void keepUnread(std::shared_ptr<const PlistNode> document, const PlistNode* dictionary);
    id find(std::string_view key);
    void set(id key, id value);
    void remove(std::string_view key);
    // Every entry, the unread ones made now.
    const std::vector<std::pair<id, id>>& all();

  private:
    static constexpr std::size_t kUnread = static_cast<std::size_t>(-1);
    // Where a key's value is: an entry, or (kUnread) a child of the unread dictionary node.
    struct Slot {
        std::size_t entry = kUnread;
        const PlistNode* node = nullptr;
    };
    // Keyed by views of the entries' key texts, or of the unread tree's keys.
    using Index = std::unordered_map<std::string_view, Slot>;

    // Makes the entry of an unread slot (the slot is replaced) and gives its value.
    id read(Index::iterator slot);
    void add(Index::iterator slot, id key, id value);
    void dropUnread();

    std::vector<std::pair<id, id>> entries_;
    Index index_;
    std::shared_ptr<const PlistNode> document_;
    const PlistNode* unread_ = nullptr;
};

DictionaryValue& dictionaryValue(id dictionary);

}  // namespace device
