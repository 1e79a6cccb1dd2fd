// Shared pieces of the value classes, and the opaque property-list values NSData, NSDate and the
// keyed archive's uid, kept only so that a file holding them is written back as it was read.
#include "device/foundation/Values.h"

#include <unordered_map>

#include "device/foundation/Foundation.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

// Remembering each class by its name's address spares a name lookup per object.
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

void defineValueClasses() {
    host::ClassBuilder("NSData", "NSObject").method("copy", host::imp(retainSelf), "@@:").finish();
    host::ClassBuilder("NSDate", "NSObject").method("copy", host::imp(retainSelf), "@@:").finish();
    host::ClassBuilder("CFKeyedArchiverUID", "NSObject")
        .method("copy", host::imp(retainSelf), "@@:")
        .finish();
}

}  // namespace device
