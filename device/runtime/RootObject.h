// The runtime's root class NSObject, with manual reference counting, and the device-side
// services around it: C++ payloads attached to objects, live-object counts, autorelease pools.
#pragma once

#include <objc/runtime.h>

#include <map>
#include <memory>
#include <string>

namespace device {

// Data that a device class keeps behind one of its objects; deleted when the object is.
struct Payload {
    virtual ~Payload() = default;
};

void attachPayload(id object, std::unique_ptr<Payload> payload);
Payload* payloadOf(id object);

template <class T>
T* payloadAs(id object) {
    return dynamic_cast<T*>(payloadOf(object));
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

}  // namespace device
