// Core Foundation preferences over each domain's store file, read fresh at every call.
#include "device/foundation/Foundation.h"
#include "device/system/SpringBoardCrash.h"
#include "host/Message.h"
#include "host/Platform.h"

using namespace host::literals;

extern "C" {

CFStringRef kCFPreferencesCurrentUser = nil;
CFStringRef kCFPreferencesAnyHost = nil;

// The domain's keys as a new array owned by the caller, or NULL when the domain has none.
CFArrayRef CFPreferencesCopyKeyList(CFStringRef applicationID, CFStringRef, CFStringRef) {
    id stored = device::readDictionaryFile(
        device::preferencesStorePath(device::textOf(applicationID)), false);
    if (host::send<unsigned long>(stored, "count"_sel) == 0) return nil;
    return host::send<id>(host::send<id>(stored, "allKeys"_sel), "retain"_sel);
}

// The values of the given keys (every key when `keysToFetch` is NULL) as a new dictionary owned
// by the caller; keys the domain lacks are left out.
CFDictionaryRef CFPreferencesCopyMultiple(CFArrayRef keysToFetch, CFStringRef applicationID,
                                          CFStringRef, CFStringRef) {
    id stored = device::readDictionaryFile(
        device::preferencesStorePath(device::textOf(applicationID)), false);
    if (keysToFetch == nil) {
        return stored != nil ? host::send<id>(stored, "copy"_sel)
                             : host::send<id>(device::makeMutableDictionary(), "copy"_sel);
    }
    id result = device::makeMutableDictionary();
    for (id key : device::elementsOf(keysToFetch)) {
        id value = host::send<id>(stored, "objectForKey:"_sel, key);
        host::send(result, "setObject:forKey:"_sel, value, key);
    }
    return host::send<id>(result, "copy"_sel);
}

// As on the platform, releasing NULL is a crash, not a no-op.
void CFRelease(CFTypeRef object) {
    if (object == nullptr) throw device::SpringBoardCrash("CFRelease() called with NULL");
    host::send(reinterpret_cast<id>(const_cast<void*>(object)), "release"_sel);
}

}  // extern "C"
