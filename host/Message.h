// Typed message sending over the Objective-C runtime.
//
// send<R>(receiver, "selector:"_sel, args...) looks the method up with objc_msg_lookup and calls
// it with exactly the argument types given, so callers pass the types the method takes (BOOL,
// NSUInteger, double, CGSize...). A message to nil does nothing and answers zero: a zeroed value
// of any result type, a zeroed struct for CGRect and CGSize.
#pragma once

#include <objc/message.h>
#include <objc/runtime.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace host {

// A selector name fixed at compile time; "name"_sel registers it once and keeps the SEL.
template <std::size_t N>
struct SelectorName {
    char text[N]{};
    constexpr SelectorName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <SelectorName Name>
inline SEL cachedSelector() {
    static const SEL selector = sel_registerName(Name.text);
    return selector;
}

namespace literals {
template <SelectorName Name>
inline SEL operator""_sel() {
    return cachedSelector<Name>();
}
}  // namespace literals
using namespace literals;

// Converts between function pointer types through the generic one, as IMP calls need.
template <class To, class From>
inline To functionCast(From function) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(function));
}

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
    IMP imp = objc_msg_lookup(target, selector);
    return functionCast<R (*)(id, SEL, Args...)>(imp)(target, selector, args...);
}

// Sends to the implementation that the superclass of `cls` provides, as [super ...] would.
template <class R = void, class... Args>
R sendSuper(id receiver, Class cls, SEL selector, Args... args) {
    objc_super super{receiver, class_getSuperclass(cls)};
    IMP imp = objc_msg_lookup_super(&super, selector);
    return functionCast<R (*)(id, SEL, Args...)>(imp)(receiver, selector, args...);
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
