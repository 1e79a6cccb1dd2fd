// Small typed helpers over Foundation and the runtime, shared by both deliverables.
//
// A helper that gives an autoreleased object (string(), readSettingsFile(),
// placeholderAlert()) needs an autorelease pool in place, as the platform's convenience
// constructors do: SpringBoard drains one around each event it delivers, so hooks and
// notification callbacks have one; code that runs outside an event opens its own with
// AutoreleasePool. Without a pool the object leaks.
#pragma once

#include "host/Message.h"

namespace host {

inline Class lookUpClass(const char* name) {
    return objc_getClass(name);
}

// A new autoreleased NSString with the UTF-8 text.
id string(const char* text);

// An NSString made once and kept for the life of the process, like a string literal.
// Its cache is a plain word read without a guard, as a selector's is (host/Message.h); two
// threads that raced would each make one, and keep the last.
template <SelectorName Text>
inline id constantString() {
    static id kept = nil;
    id made = __atomic_load_n(&kept, __ATOMIC_RELAXED);
    if (made == nil) {
        made = send<id>(string(Text.text), "retain"_sel);
        __atomic_store_n(&kept, made, __ATOMIC_RELAXED);
    }
    return made;
}

// The object stored in the receiver's instance variable `name`, looked up by name each time.
// nil when the receiver is nil or its class has no such variable.
id instanceVariableObject(id receiver, const char* name);

// Readers of one value of a property-list dictionary. A missing dictionary, a missing key or a
// value of a type that does not stand for the wanted kind (an array, a date, data...) reads as
// missing: NO, 0.0, nil.
// The kill pass reads one value for each application: the lookup is inline, and what a value
// found takes (boolValueOf, NO unless it answers boolValue) is not.
BOOL boolValueOf(id value);
inline BOOL boolValueFor(id dictionary, id key) {
    id value = send<id>(dictionary, "objectForKey:"_sel, key);
    return value != nil && boolValueOf(value);
}
float floatValueFor(id dictionary, id key);
// A new string reference owned by the caller (a `copy`), or nil when missing or not a string.
id copiedStringFor(id dictionary, id key);

// Scope of one autorelease pool, drained at the end of the scope.
class AutoreleasePool {
  public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

  private:
    id pool_;
};

// Replaces `old` by a new owned reference: releases the old object.
inline void replaceOwned(id& field, id owned) {
    id old = field;
    field = owned;
    send(old, "release"_sel);
}

}  // namespace host
