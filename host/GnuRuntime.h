// The GNU backend (the simulated device): GCC's runtime, whose messages look the method up with
// objc_msg_lookup and then call it. Included by host/Runtime.h only.
#pragma once

#include <objc/message.h>
#include <objc/runtime.h>

extern "C" {

// Declares a property of a class with its attributes ("T" type, "N" nonatomic, "V" ivar...).
// GCC's runtime has no property table; the device provides this service under its platform name.
typedef struct {
    const char* name;
    const char* value;
} objc_property_attribute_t;
BOOL class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes,
                       unsigned int attributeCount);

}  // extern "C"

namespace host::backend {

template <class R, class... Args>
R send(id receiver, SEL selector, Args... args) {
    IMP imp = objc_msg_lookup(receiver, selector);
    return functionCast<R (*)(id, SEL, Args...)>(imp)(receiver, selector, args...);
}

// Starts the method search at `superclass`, as [super ...] does.
template <class R, class... Args>
R sendSuper(id receiver, Class superclass, SEL selector, Args... args) {
    objc_super super{receiver, superclass};
    IMP imp = objc_msg_lookup_super(&super, selector);
    return functionCast<R (*)(id, SEL, Args...)>(imp)(receiver, selector, args...);
}

}  // namespace host::backend
