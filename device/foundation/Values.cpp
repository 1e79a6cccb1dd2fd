// Shared pieces of the value classes, and the two opaque property-list values NSData and NSDate,
// kept only so that a file holding them is written back as it was read.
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

id autoreleased(id object) { return host::send<id>(object, "autorelease"_sel); }

ArrayValue::~ArrayValue() {
    for (id element : elements) host::send(element, "release"_sel);
}

DictionaryValue::~DictionaryValue() {
    for (auto& [key, value] : entries) {
        host::send(key, "release"_sel);
        host::send(value, "release"_sel);
    }
}

id DictionaryValue::find(const std::string& key) const {
    auto found = index.find(key);
    return found == index.end() ? nil : entries[found->second].second;
}

void DictionaryValue::set(id key, id value) {
    host::send(value, "retain"_sel);
    const std::string& text = textRefOf(key);
    auto found = index.find(text);
    if (found != index.end()) {
        host::send(entries[found->second].second, "release"_sel);
        entries[found->second].second = value;
        return;
    }
    id ownKey = host::send<id>(key, "copy"_sel);
    index.emplace(text, entries.size());
    entries.emplace_back(ownKey, value);
}

void DictionaryValue::remove(const std::string& key) {
    auto found = index.find(key);
    if (found == index.end()) return;
    std::size_t position = found->second;
    host::send(entries[position].first, "release"_sel);
    host::send(entries[position].second, "release"_sel);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
    index.erase(found);
    for (auto& [name, at] : index) {
        if (at > position) --at;
    }
}

DictionaryValue& dictionaryValue(id dictionary) { return *payloadAs<DictionaryValue>(dictionary); }

namespace {
id retainSelf(id self, SEL) { return host::send<id>(self, "retain"_sel); }
}  // namespace

void defineValueClasses() {
    ClassBuilder("NSData", "NSObject").method("copy", imp(retainSelf), "@@:").finish();
    ClassBuilder("NSDate", "NSObject").method("copy", imp(retainSelf), "@@:").finish();
}

}  // namespace device
