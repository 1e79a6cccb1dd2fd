#include "host/FoundationCalls.h"

#include "host/ClassBuilder.h"

namespace host {

id string(const char* text) {
    return send<id>(lookUpClass("NSString"), "stringWithUTF8String:"_sel, text);
}

id instanceVariableObject(id receiver, const char* name) {
    if (receiver == nil) return nil;
    Ivar ivar = class_getInstanceVariable(object_getClass(receiver), name);
    if (ivar == nullptr) return nil;
    return ivarField<id>(receiver, ivar);
}

namespace {
id valueAnswering(id dictionary, id key, SEL selector) {
    id value = send<id>(dictionary, "objectForKey:"_sel, key);
    return responds(value, selector) ? value : nil;
}
}  // namespace

BOOL boolValueOf(id value) {
    return responds(value, "boolValue"_sel) && send<BOOL>(value, "boolValue"_sel);
}

float floatValueFor(id dictionary, id key) {
    return send<float>(valueAnswering(dictionary, key, "floatValue"_sel), "floatValue"_sel);
}

id copiedStringFor(id dictionary, id key) {
    id value = send<id>(dictionary, "objectForKey:"_sel, key);
    if (!send<BOOL>(value, "isKindOfClass:"_sel, lookUpClass("NSString"))) return nil;
    return send<id>(value, "copy"_sel);
}

AutoreleasePool::AutoreleasePool()
    : pool_(send<id>(send<id>(lookUpClass("NSAutoreleasePool"), "alloc"_sel), "init"_sel)) {}

AutoreleasePool::~AutoreleasePool() {
    send(pool_, "drain"_sel);
}

}  // namespace host
