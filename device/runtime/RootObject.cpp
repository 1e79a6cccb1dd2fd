#include "device/runtime/RootObject.h"

#include <objc/message.h>

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "device/runtime/UnrecognizedSelector.h"
#include "device/system/RunLoop.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

// Instance layout of NSObject after its isa: the retain count and the payload.
struct RootFields {
    Class isa;
    long retainCount;
    Payload* payload;
};

RootFields& fields(id object) {
    return *reinterpret_cast<RootFields*>(object);
}

// Keyed by class, so that counting costs no string per allocation; named only when asked.
std::unordered_map<Class, long>& liveCounts() {
    static std::unordered_map<Class, long> counts;
    return counts;
}

// The pools in place, innermost last, each with the objects autoreleased into it.
struct PoolFrame {
    id pool;
    std::vector<id> objects;
};

std::vector<PoolFrame>& poolStack() {
    static std::vector<PoolFrame> stack;
    return stack;
}

long poollessAutoreleases = 0;

id classAlloc(id self, SEL) {
    return allocateInstance(reinterpret_cast<Class>(self));
}
id classNew(id self, SEL) {
    return host::send<id>(classAlloc(self, nullptr), "init"_sel);
}
id classItself(id self, SEL) {
    return self;
}
id classRetain(id self, SEL) {
    return self;
}
void classRelease(id, SEL) {}
BOOL classInstancesRespond(id self, SEL, SEL selector) {
    return class_respondsToSelector(reinterpret_cast<Class>(self), selector);
}
BOOL classRespondsToSelector(id self, SEL, SEL selector) {
    return class_respondsToSelector(object_getClass(self), selector);
}

id objectInit(id self, SEL) {
    return self;
}
id objectRetain(id self, SEL) {
    ++fields(self).retainCount;
    return self;
}
void objectRelease(id self, SEL) {
    if (--fields(self).retainCount == 0) host::send(self, "dealloc"_sel);
}
unsigned long objectRetainCount(id self, SEL) {
    return fields(self).retainCount;
}
id objectAutorelease(id self, SEL) {
    if (poolStack().empty()) {
        ++poollessAutoreleases;
        std::fprintf(stderr, "*** %s autoreleased with no pool in place - just leaking\n",
                     object_getClassName(self));
    } else {
        poolStack().back().objects.push_back(self);
    }
    return self;
}
void objectDealloc(id self, SEL) {
    delete fields(self).payload;
    --liveCounts()[object_getClass(self)];
    object_dispose(self);
}
Class objectClass(id self, SEL) {
    return object_getClass(self);
}
BOOL objectIsKindOfClass(id self, SEL, Class cls) {
    return inheritsFrom(object_getClass(self), cls) ? YES : NO;
}
BOOL objectIsMemberOfClass(id self, SEL, Class cls) {
    return object_getClass(self) == cls;
}
BOOL objectRespondsToSelector(id self, SEL, SEL selector) {
    return class_respondsToSelector(object_getClass(self), selector);
}
BOOL objectIsEqual(id self, SEL, id other) {
    return self == other;
}
unsigned long objectHash(id self, SEL) {
    return reinterpret_cast<unsigned long>(self);
}
void objectPerformAfterDelay(id self, SEL, SEL selector, id argument, double delay) {
    runLoop().performAfterDelay(self, selector, argument, delay);
}

id poolInit(id self, SEL) {
    poolStack().push_back(PoolFrame{self, {}});
    return self;
}

// Drains this pool and every pool pushed after it, then deallocates the pool object.
void drainPool(id self, SEL) {
    std::vector<PoolFrame>& stack = poolStack();
    bool inPlace = false;
    for (const PoolFrame& frame : stack) inPlace = inPlace || frame.pool == self;
    while (inPlace) {
        PoolFrame frame = std::move(stack.back());
        stack.pop_back();
        for (id object : frame.objects) host::send(object, "release"_sel);
        if (frame.pool == self) break;
        objectDealloc(frame.pool, nullptr);
    }
    objectDealloc(self, nullptr);
}

}  // namespace

id allocateInstance(Class cls) {
    id object = class_createInstance(cls, 0);
    fields(object).retainCount = 1;
    fields(object).payload = nullptr;
    ++liveCounts()[cls];
    return object;
}

bool inheritsFrom(Class cls, Class ancestor) {
    for (Class c = cls; c != Nil; c = class_getSuperclass(c)) {
        if (c == ancestor) return true;
    }
    return false;
}

id retainSelf(id self, SEL) {
    return host::send<id>(self, host::cachedSelector<"retain">());
}

void attachPayload(id object, std::unique_ptr<Payload> payload) {
    delete fields(object).payload;
    fields(object).payload = payload.release();
}

Payload* payloadOf(id object) {
    return object == nil ? nullptr : fields(object).payload;
}

std::map<std::string, long> liveObjectCounts() {
    std::map<std::string, long> live;
    for (const auto& [cls, count] : liveCounts()) {
        if (count != 0) live[class_getName(cls)] = count;
    }
    return live;
}

long liveObjectCount(const std::string& className) {
    auto found = liveCounts().find(objc_getClass(className.c_str()));
    return found == liveCounts().end() ? 0 : found->second;
}

long liveObjectTotal() {
    long total = 0;
    for (const auto& entry : liveCounts()) total += entry.second;
    return total;
}

long autoreleasesWithoutPool() {
    return poollessAutoreleases;
}

void defineRootClasses() {
    host::ClassBuilder("NSObject", nullptr)
        .ivar("isa", sizeof(Class), alignof(Class), "#")
        .ivar("_retainCount", sizeof(long), alignof(long), "l")
        .ivar("_payload", sizeof(void*), alignof(void*), "^v")
        .classMethod("alloc", host::imp(classAlloc), "@@:")
        .classMethod("new", host::imp(classNew), "@@:")
        .classMethod("class", host::imp(classItself), "#@:")
        .classMethod("retain", host::imp(classRetain), "@@:")
        .classMethod("release", host::imp(classRelease), "v@:")
        .classMethod("autorelease", host::imp(classRetain), "@@:")
        .classMethod("respondsToSelector:", host::imp(classRespondsToSelector), "c@::")
        .classMethod("instancesRespondToSelector:", host::imp(classInstancesRespond), "c@::")
        .method("init", host::imp(objectInit), "@@:")
        .method("retain", host::imp(objectRetain), "@@:")
        .method("release", host::imp(objectRelease), "v@:")
        .method("autorelease", host::imp(objectAutorelease), "@@:")
        .method("retainCount", host::imp(objectRetainCount), "Q@:")
        .method("dealloc", host::imp(objectDealloc), "v@:")
        .method("class", host::imp(objectClass), "#@:")
        .method("isKindOfClass:", host::imp(objectIsKindOfClass), "c@:#")
        .method("isMemberOfClass:", host::imp(objectIsMemberOfClass), "c@:#")
        .method("respondsToSelector:", host::imp(objectRespondsToSelector), "c@::")
        .method("isEqual:", host::imp(objectIsEqual), "c@:@")
        .method("hash", host::imp(objectHash), "Q@:")
        .method("performSelector:withObject:afterDelay:", host::imp(objectPerformAfterDelay),
                "v@::@d")
        .finish();
    host::ClassBuilder("NSAutoreleasePool", "NSObject")
        .method("init", host::imp(poolInit), "@@:")
        .method("drain", host::imp(drainPool), "v@:")
        .method("release", host::imp(drainPool), "v@:")
        .method("retain", host::imp(classItself), "@@:")
        .method("autorelease", host::imp(classItself), "@@:")
        .finish();
    installUnrecognizedSelectorReport();
}

}  // namespace device
