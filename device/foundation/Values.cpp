// Shared pieces of the value classes, and the opaque property-list values NSData, NSDate and the
// keyed archive's uid, kept only so that a file holding them is written back as it was read.
#include "device/foundation/Values.h"

#include "device/foundation/Foundation.h"
#include "device/runtime/ClassBuilder.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

// Class names are string literals: remembering each by its address spares a name lookup per object.
Class classNamed(const char* className) {
    static std::unordered_map<const char*, Class> known;
    auto [entry, added] = known.try_emplace(className, Nil);
    if (added || entry->second == Nil) entry->second = objc_getClass(className);
    return entry->second;
}

id newInstance(const char* className, std::unique_ptr<Payload> payload) {
    id object = allocateInstance(classNamed(className));
    attachPayload(object, std::move(payload));
    return object;
}

id autoreleased(id object) {
    return host::send<id>(object, "autorelease"_sel);
}

ArrayValue::~ArrayValue() {
    for (id element : elements) host::send(element, "release"_sel);
}

DictionaryValue::~DictionaryValue() {
    for (auto& [key, value] : entries_) {
        host::send(key, "release"_sel);
        host::send(value, "release"_sel);
    }
}

// Indexes the tree's keys once; a key given twice keeps its last value.
void DictionaryValue::keepUnread(std::shared_ptr<const PlistNode> document,
                                 const PlistNode* dictionary) {
    document_ = std::move(document);
    unread_ = dictionary;
    unreadIndex_.clear();
    if (unread_ == nullptr) return;
    unreadIndex_.reserve(unread_->keys.size());
    for (std::size_t i = 0; i < unread_->keys.size(); ++i) unreadIndex_[unread_->keys[i]] = i;
}

id DictionaryValue::find(const std::string& key) {
    auto found = index_.find(key);
    if (found != index_.end()) return entries_[found->second].second;
    auto unread = unreadIndex_.find(key);
    if (unread == unreadIndex_.end()) return nil;
    id value = objectFromPlistNode(document_, unread_->children[unread->second]);
    add(makeString(key), value);
    return value;
}

void DictionaryValue::set(id key, id value) {
    auto found = index_.find(textRefOf(key));
    if (found == index_.end()) {
        add(key, value);
        return;
    }
    host::send(value, "retain"_sel);
    host::send(entries_[found->second].second, "release"_sel);
    entries_[found->second].second = value;
}

void DictionaryValue::add(id key, id value) {
    host::send(value, "retain"_sel);
    id ownKey = host::send<id>(key, "copy"_sel);
    index_.emplace(textRefOf(ownKey), entries_.size());
    entries_.emplace_back(ownKey, value);
}

const std::vector<std::pair<id, id>>& DictionaryValue::all() {
    if (unread_ == nullptr) return entries_;
    for (const std::string& key : unread_->keys) {
        if (index_.count(key) != 0) continue;
        add(makeString(key),
            objectFromPlistNode(document_, unread_->children[unreadIndex_.find(key)->second]));
    }
    keepUnread(nullptr, nullptr);
    return entries_;
}

void DictionaryValue::remove(const std::string& key) {
    all();
    auto found = index_.find(key);
    if (found == index_.end()) return;
    std::size_t position = found->second;
    host::send(entries_[position].first, "release"_sel);
    host::send(entries_[position].second, "release"_sel);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    index_.erase(found);
    for (auto& [name, at] : index_) {
        if (at > position) --at;
    }
}

DictionaryValue& dictionaryValue(id dictionary) {
    return *payloadAs<DictionaryValue>(dictionary);
}

namespace {
id retainSelf(id self, SEL) {
    return host::send<id>(self, "retain"_sel);
}
}  // namespace

void defineValueClasses() {
    ClassBuilder("NSData", "NSObject").method("copy", imp(retainSelf), "@@:").finish();
    ClassBuilder("NSDate", "NSObject").method("copy", imp(retainSelf), "@@:").finish();
    ClassBuilder("CFKeyedArchiverUID", "NSObject").method("copy", imp(retainSelf), "@@:").finish();
}

}  // namespace device
