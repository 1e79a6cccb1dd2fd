#include "device/foundation/DictionaryValue.h"

#include "device/foundation/Foundation.h"
#include "device/foundation/Values.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

DictionaryValue::~DictionaryValue() {
    for (auto& [key, value] : entries_) {
        host::send(key, "release"_sel);
        host::send(value, "release"_sel);
    }
}

// Indexes the tree's keys once. A key given twice keeps its last value, at the place where it
// came first.
void DictionaryValue::keepUnread(std::shared_ptr<const PlistNode> document,
                                 const PlistNode* dictionary) {
    dropUnread();
    document_ = std::move(document);
    unread_ = dictionary;
    if (unread_ == nullptr) return;
    index_.reserve(entries_.size() + unread_->keys.size());
    for (std::size_t i = 0; i < unread_->keys.size(); ++i) {
        Slot& slot = index_[std::string_view(unread_->keys[i])];
        if (slot.entry == kUnread) slot.node = &unread_->children[i];
    }
}

void DictionaryValue::dropUnread() {
    for (auto slot = index_.begin(); slot != index_.end();) {
        slot = slot->second.entry == kUnread ? index_.erase(slot) : std::next(slot);
    }
    unread_ = nullptr;
    document_.reset();
}

id DictionaryValue::read(Index::iterator slot) {
    id value = objectFromPlistNode(document_, *slot->second.node);
    if (value != nil) add(slot, makeString(slot->first), value);
    return value;
}

id DictionaryValue::find(std::string_view key) {
    auto slot = index_.find(key);
    if (slot == index_.end()) return nil;
    if (slot->second.entry == kUnread) return read(slot);
    return entries_[slot->second.entry].second;
}

void DictionaryValue::set(id key, id value) {
    auto slot = index_.find(textRefOf(key));
    if (slot == index_.end() || slot->second.entry == kUnread) {
        add(slot, key, value);
        return;
    }
    host::send(value, "retain"_sel);
    host::send(entries_[slot->second.entry].second, "release"_sel);
    entries_[slot->second.entry].second = value;
}

// `slot` is the key's unread slot, or the end of the index when the key is new.
void DictionaryValue::add(Index::iterator slot, id key, id value) {
    host::send(value, "retain"_sel);
    id ownKey = host::send<id>(key, "copy"_sel);
    // From now on the index refers to the text of the key that the entry owns.
    if (slot != index_.end()) index_.erase(slot);
    index_.emplace(textRefOf(ownKey), Slot{entries_.size(), nullptr});
    entries_.emplace_back(ownKey, value);
}

const std::vector<std::pair<id, id>>& DictionaryValue::all() {
    if (unread_ == nullptr) return entries_;
    for (const std::string& key : unread_->keys) {
        auto slot = index_.find(key);
        if (slot != index_.end() && slot->second.entry == kUnread) read(slot);
    }
    dropUnread();
    return entries_;
}

void DictionaryValue::remove(std::string_view key) {
    all();
    auto found = index_.find(key);
    if (found == index_.end()) return;
    std::size_t position = found->second.entry;
    index_.erase(found);
    host::send(entries_[position].first, "release"_sel);
    host::send(entries_[position].second, "release"_sel);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& [name, slot] : index_) {
        if (slot.entry > position) --slot.entry;
    }
}

DictionaryValue& dictionaryValue(id dictionary) {
    return *payloadAs<DictionaryValue>(dictionary);
}

}  // namespace device
