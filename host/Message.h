// Typed message sending over the Objective-C runtime.
//
// send<R>(receiver, "selector:"_sel, args...) sends the message through the runtime's backend
// (host/Runtime.h) with exactly the argument types given, so callers pass the types the method
// takes (BOOL, NSUInteger, double, CGSize...). A message to nil does nothing and answers zero: a
// zeroed value of any result type, a zeroed struct for CGRect and CGSize.
#pragma once

#include <cstddef>
#include <type_traits>

#include "host/Runtime.h"

namespace host {

// A selector name fixed at compile time; "name"_sel registers it once and keeps the SEL.
template <std::size_t N>
struct SelectorName {
    char text[N]{};
    constexpr SelectorName(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

// Registered on first use. The cache is a plain word that starts empty, read on every send
// without a guard of its own; two threads that raced would register the same name and store the
// same SEL.
template <SelectorName Name>
inline SEL cachedSelector() {
    static SEL cached = nullptr;
    SEL selector = __atomic_load_n(&cached, __ATOMIC_RELAXED);
    if (selector == nullptr) {
        selector = sel_registerName(Name.text);
        __atomic_store_n(&cached, selector, __ATOMIC_RELAXED);
    }
    return selector;
}

namespace literals {
template <SelectorName Name>
inline SEL operator""_sel() {
    return cachedSelector<Name>();
}
}  // namespace literals
using namespace literals;

inline id asId(Class cls) {
    return reinterpret_cast<id>(cls);
}
inline id asId(id object) {
    return object;
}

template <class R = void, class Receiver, class... Args>
R send(Receiver receiver, SEL selector, Args... args) {
    id target = asId(receiver);
    if (target == nil) {
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            return R{};
        }
    }
    return backend::send<R>(target, selector, args...);
}

// Sends to the implementation that the superclass of `cls` provides, as [super ...] would.
template <class R = void, class... Args>
R sendSuper(id receiver, Class cls, SEL selector, Args... args) {
    return backend::sendSuper<R>(receiver, class_getSuperclass(cls), selector, args...);
}

// Calls a saved implementation directly, as a replacement reaches the method it displaced.
template <class R = void, class... Args>
R callImp(IMP imp, id receiver, SEL selector, Args... args) {
    if (imp == nullptr) {
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            return R{};
        }
    }
    return functionCast<R (*)(id, SEL, Args...)>(imp)(receiver, selector, args...);
}

inline bool responds(id receiver, SEL selector) {
    return receiver != nil && class_respondsToSelector(object_getClass(receiver), selector);
}

}  // namespace host
