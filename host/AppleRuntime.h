// The Apple backend (the phone): the runtime of /usr/lib/libobjc.A.dylib, declared here from its
// public signatures. objc_msgSend and objc_msgSendSuper are called through a cast to the exact
// function type of each message. On arm64 BOOL is bool and every result comes back in registers;
// on armv7 BOOL is signed char and a structure result wider than 4 bytes comes back through a
// hidden pointer, which the runtime's objc_msgSend_stret takes. Included by host/Runtime.h only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

extern "C" {

typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;
typedef struct objc_ivar* Ivar;
typedef struct objc_object Protocol;
typedef void (*IMP)(void);
#if defined(__arm64__)
typedef bool BOOL;
#define YES true
#define NO false
#else
typedef signed char BOOL;
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#endif

#define nil nullptr
#define Nil nullptr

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
#if !defined(__arm64__)
void objc_msgSend_stret(void);
#endif

}  // extern "C"

namespace host::backend {

// Whether a result of type R comes back through a hidden pointer rather than in registers.
template <class R>
constexpr bool returnsThroughMemory() {
#if defined(__arm64__)
    return false;
#else
    if constexpr (std::is_class_v<R>) {
        return sizeof(R) > 4;
    } else {
        return false;
    }
#endif
}

template <class R, class... Args>
R send(id receiver, SEL selector, Args... args) {
    using Message = R (*)(id, SEL, Args...);
#if defined(__arm64__)
    return functionCast<Message>(objc_msgSend)(receiver, selector, args...);
#else
    if constexpr (returnsThroughMemory<R>()) {
        // The 32-bit runtime leaves a structure result untouched for nil: it answers zero here,
        // as every other message to nil does.
        if (receiver == nil) return R{};
        return functionCast<Message>(objc_msgSend_stret)(receiver, selector, args...);
    } else {
        return functionCast<Message>(objc_msgSend)(receiver, selector, args...);
    }
#endif
}

// Starts the method search at `superclass`, as [super ...] does.
template <class R, class... Args>
R sendSuper(id receiver, Class superclass, SEL selector, Args... args) {
    static_assert(!returnsThroughMemory<R>(), "no structure result is sent to a superclass");
    objc_super super{receiver, superclass};
    return functionCast<R (*)(objc_super*, SEL, Args...)>(objc_msgSendSuper)(&super, selector,
                                                                             args...);
}

}  // namespace host::backend
