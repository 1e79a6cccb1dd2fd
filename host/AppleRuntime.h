// The Apple backend (the phone): the runtime of /usr/lib/libobjc.A.dylib, declared here from its
// public signatures. objc_msgSend and objc_msgSendSuper are called through a cast to the exact
// function type of each message; on arm64 a struct result needs no separate entry point, and
// BOOL is bool. Included by host/Runtime.h only.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;
typedef struct objc_ivar* Ivar;
typedef struct objc_object Protocol;
typedef void (*IMP)(void);
typedef bool BOOL;

#define nil nullptr
#define Nil nullptr
#define YES true
#define NO false

struct objc_super {
    id receiver;
    Class super_class;  // where the method search starts
};

typedef struct {
    const char* name;
    const char* value;
} objc_property_attribute_t;

Class objc_getClass(const char* name);
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
BOOL class_addIvar(Class cls, const char* name, size_t size, uint8_t alignment, const char* types);
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
BOOL class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes,
                       unsigned int attributeCount);
BOOL class_addProtocol(Class cls, Protocol* protocol);
Protocol* objc_getProtocol(const char* name);
Class class_getSuperclass(Class cls);
BOOL class_respondsToSelector(Class cls, SEL selector);
Ivar class_getInstanceVariable(Class cls, const char* name);
ptrdiff_t ivar_getOffset(Ivar ivar);
Class object_getClass(id object);
SEL sel_registerName(const char* name);

void objc_msgSend(void);
void objc_msgSendSuper(void);

}  // extern "C"

namespace host::backend {

template <class R, class... Args>
R send(id receiver, SEL selector, Args... args) {
    return functionCast<R (*)(id, SEL, Args...)>(objc_msgSend)(receiver, selector, args...);
}

// Starts the method search at `superclass`, as [super ...] does.
template <class R, class... Args>
R sendSuper(id receiver, Class superclass, SEL selector, Args... args) {
    objc_super super{receiver, superclass};
    return functionCast<R (*)(objc_super*, SEL, Args...)>(objc_msgSendSuper)(&super, selector,
                                                                             args...);
}

}  // namespace host::backend
