#include "device/runtime/UnrecognizedSelector.h"

#include <objc/message.h>
#include <objc/runtime.h>

#include <cstdio>

#include "device/system/SpringBoardCrash.h"
#include "host/Message.h"

namespace device {
namespace {

[[noreturn]] void reportUnrecognized(id self, SEL selector) {
    bool isClass = class_isMetaClass(object_getClass(self));
    char text[512];
    std::snprintf(text, sizeof text, "%c[%s %s]: unrecognized selector sent to %s %p",
                  isClass ? '+' : '-', object_getClassName(self), sel_getName(selector),
                  isClass ? "class" : "instance", static_cast<void*>(self));
    throw SpringBoardCrash(text);
}

IMP forwardingFor(id, SEL) {
    return host::functionCast<IMP>(reportUnrecognized);
}

}  // namespace

void installUnrecognizedSelectorReport() {
    __objc_msg_forward2 = forwardingFor;
}

}  // namespace device
