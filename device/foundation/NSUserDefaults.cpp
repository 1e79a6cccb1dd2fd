// NSUserDefaults over a preferences domain whose store is a file of the user's preferences
// folder. Every read takes the file as it is; every write goes through to the file at once.
#include <cerrno>
#include <cstring>

#include "device/foundation/Foundation.h"
#include "device/foundation/Values.h"
#include "device/system/FileSystem.h"
#include "device/system/Trace.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

struct DefaultsValue : Payload {
    std::string domain;
    id registered = nil;
    ~DefaultsValue() override { host::send(registered, "release"_sel); }
};

DefaultsValue& defaults(id self) {
    return *payloadAs<DefaultsValue>(self);
}

id initWithSuiteName(id self, SEL, id suite) {
    auto payload = std::make_unique<DefaultsValue>();
    payload->domain = textOf(suite);
    attachPayload(self, std::move(payload));
    return self;
}

void registerDefaults(id self, SEL, id dictionary) {
    id registered = host::send<id>(dictionary, "copy"_sel);
    host::send(defaults(self).registered, "release"_sel);
    defaults(self).registered = registered;
}

id objectForKey(id self, SEL, id key) {
    id stored = readDictionaryFile(preferencesStorePath(defaults(self).domain), false);
    id value = host::send<id>(stored, "objectForKey:"_sel, key);
    return value != nil ? value
                        : host::send<id>(defaults(self).registered, "objectForKey:"_sel, key);
}

BOOL boolForKey(id self, SEL, id key) {
    id value = objectForKey(self, nullptr, key);
    if (!host::responds(value, "boolValue"_sel)) return NO;
    return host::send<BOOL>(value, "boolValue"_sel);
}

void setObjectForKey(id self, SEL, id value, id key) {
    const std::string path = preferencesStorePath(defaults(self).domain);
    const auto record = [&](bool written, FieldValue reason) {
        trace().record("preference-set", {{"domain", defaults(self).domain},
                                          {"key", textOf(key)},
                                          {"value", host::send<BOOL>(value, "boolValue"_sel) != NO},
                                          {"ok", written},
                                          {"reason", std::move(reason)}});
    };
    id stored = readDictionaryFile(path, true);
    // A store that is there but cannot be read is the user's still: it is left as it is.
    if (stored == nil && fileSystem().exists(path)) {
        record(false, "the domain's file is no property list the device reads; left unchanged");
        return;
    }
    if (stored == nil) stored = makeMutableDictionary();
    host::send(stored, "setObject:forKey:"_sel, value, key);
    std::string refusal;
    std::optional<std::string> bytes = serializeDictionary(stored, PlistFormat::binary, &refusal);
    if (!bytes) {
        fileSystem().noteWriteFailure(path, refusal);
        return record(false, refusal);
    }
    const bool written = fileSystem().writeAtomically(path, *bytes);
    record(written, written ? FieldValue(nullptr) : FieldValue(std::strerror(errno)));
}

void setBoolForKey(id self, SEL, BOOL value, id key) {
    setObjectForKey(self, nullptr, makeBool(value != NO), key);
}

BOOL synchronize(id, SEL) {
    return YES;
}

}  // namespace

void defineUserDefaultsClass() {
    host::ClassBuilder("NSUserDefaults", "NSObject")
        .method("initWithSuiteName:", host::imp(initWithSuiteName), "@@:@")
        .method("registerDefaults:", host::imp(registerDefaults), "v@:@")
        .method("objectForKey:", host::imp(objectForKey), "@@:@")
        .method("boolForKey:", host::imp(boolForKey), "c@:@")
        .method("setBool:forKey:", host::imp(setBoolForKey), "v@:c@")
        .method("synchronize", host::imp(synchronize), "c@:")
        .finish();
}

}  // namespace device
