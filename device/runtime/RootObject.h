// The runtime's root class NSObject, with manual reference counting, and the device-side
// services around it: C++ payloads attached to objects, live-object counts, autorelease pools.
#pragma once

#include <objc/runtime.h>

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace device {

// Data that a device class keeps behind one of its objects; deleted when the object is.
struct Payload {
    virtual ~Payload() = default;
};

void attachPayload(id object, std::unique_ptr<Payload> payload);
Payload* payloadOf(id object);

// The object's payload when it is a T, else null. Every message to a device object asks this, so
// the exact type is checked first; only a T that other payloads derive from needs the cast.
template <class T>
T* payloadAs(id object) {
    Payload* payload = payloadOf(object);
    if (payload == nullptr) return nullptr;
    if (typeid(*payload) == typeid(T)) return static_cast<T*>(payload);
    if constexpr (std::is_final_v<T>) {
        return nullptr;
    } else {
        return dynamic_cast<T*>(payload);
    }
}

// Objects alive now, by class name. Every alloc counts up, every dealloc down.
std::map<std::string, long> liveObjectCounts();
long liveObjectCount(const std::string& className);
long liveObjectTotal();

// Autoreleases sent while no pool was in place: each such object leaks, as on the platform.
long autoreleasesWithoutPool();

// Defines NSObject and NSAutoreleasePool and installs the report of unrecognized selectors.
void defineRootClasses();

// Allocates an instance of `cls` as +alloc does (retain count 1, counted as live).
id allocateInstance(Class cls);

// Whether `cls` is `ancestor` or inherits from it.
bool inheritsFrom(Class cls, Class ancestor);

// -copy of an immutable object: the object itself, retained, as the platform's immutable values
// answer it.
id retainSelf(id self, SEL);

}  // namespace device
