// MSHookMessageEx: replaces a method's implementation and hands back the previous one. A method
// that the class only inherits is added to the class itself, so its superclass is untouched.
#include <objc/runtime.h>

#include <cstdlib>

#include "host/Platform.h"

namespace {

Method ownMethod(Class cls, SEL selector) {
    unsigned int count = 0;
    Method* methods = class_copyMethodList(cls, &count);
    Method found = nullptr;
    for (unsigned int i = 0; i < count && found == nullptr; ++i) {
        if (sel_isEqual(method_getName(methods[i]), selector)) found = methods[i];
    }
    std::free(methods);
    return found;
}

}  // namespace

extern "C" void MSHookMessageEx(Class cls, SEL selector, IMP replacement, IMP* previous) {
    if (cls == Nil || selector == nullptr || replacement == nullptr) return;
    if (Method own = ownMethod(cls, selector)) {
        IMP displaced = method_setImplementation(own, replacement);
        if (previous) *previous = displaced;
        return;
    }
    Method inherited = class_getInstanceMethod(cls, selector);
    if (inherited == nullptr) return;
    if (previous) *previous = method_getImplementation(inherited);
    class_addMethod(cls, selector, replacement, method_getTypeEncoding(inherited));
}
