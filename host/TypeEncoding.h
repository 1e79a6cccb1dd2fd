// The runtime's type encodings, derived at compile time from the C++ types, so that a method's or
// an instance variable's encoding follows the ABI of the build it is compiled for: BOOL and
// CGFloat differ between the 64-bit and the 32-bit phones, and one function's encoding is written
// nowhere but in its own signature.
//
//   host::typeEncoding<BOOL>()     "B" on arm64, "c" on armv7
//   host::methodEncoding<f>()      for id f(id, SEL, CGSize, BOOL): "@@:{CGSize=dd}B" on arm64,
//                                  "@@:{CGSize=ff}c" on armv7
#pragma once

#include <cstddef>
#include <type_traits>

#include "host/Geometry.h"
#include "host/Runtime.h"

namespace host {

// An encoding held by value, N characters and the terminating zero.
template <std::size_t N>
struct EncodingText {
    char text[N + 1]{};
    constexpr EncodingText() = default;
    constexpr EncodingText(const char (&s)[N + 1]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};
template <std::size_t M>
EncodingText(const char (&)[M]) -> EncodingText<M - 1>;

template <std::size_t A, std::size_t B>
constexpr EncodingText<A + B> operator+(const EncodingText<A>& a, const EncodingText<B>& b) {
    EncodingText<A + B> joined;
    for (std::size_t i = 0; i < A; ++i) joined.text[i] = a.text[i];
    for (std::size_t i = 0; i < B; ++i) joined.text[A + i] = b.text[i];
    return joined;
}

template <class>
inline constexpr bool kNoEncoding = false;

// The encoding of each scalar type that crosses the runtime; any other type does not compile.
// BOOL is bool on arm64 and signed char on armv7; GCC's runtime makes it an unsigned char, and
// the simulated device stands for the 64-bit phone, so there it reads as that phone's BOOL.
template <class T>
constexpr auto scalarEncoding() {
    if constexpr (std::is_same_v<T, void>) {
        return EncodingText{"v"};
    } else if constexpr (std::is_same_v<T, id>) {
        return EncodingText{"@"};
    } else if constexpr (std::is_same_v<T, SEL>) {
        return EncodingText{":"};
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, unsigned char>) {
        return EncodingText{"B"};
    } else if constexpr (std::is_same_v<T, signed char>) {
        return EncodingText{"c"};
    } else if constexpr (std::is_same_v<T, float>) {
        return EncodingText{"f"};
    } else if constexpr (std::is_same_v<T, double>) {
        return EncodingText{"d"};
    } else {
        static_assert(kNoEncoding<T>, "a type without an encoding crosses the runtime");
    }
}

// Scalars, and the geometry structures by their CGFloat fields.
template <class T>
constexpr auto encoded() {
    if constexpr (std::is_same_v<T, CGSize>) {
        constexpr auto field = scalarEncoding<CGFloat>();
        return EncodingText{"{CGSize="} + field + field + EncodingText{"}"};
    } else {
        return scalarEncoding<T>();
    }
}

// The encoding of a method's function R f(id self, SEL _cmd, args...): result, then each argument.
template <class R, class... Args>
constexpr auto encodingOf(R (*)(Args...)) {
    return (encoded<R>() + ... + encoded<Args>());
}

// One stored copy per distinct encoding, as the compiler keeps one per string literal.
template <EncodingText Encoding>
inline constexpr auto storedEncoding = Encoding;
template <EncodingText Encoding>
constexpr const char* stored() {
    return storedEncoding<Encoding>.text;
}

template <auto Function>
constexpr const char* methodEncoding() {
    return stored<encodingOf(Function)>();
}
template <class T>
constexpr const char* typeEncoding() {
    return stored<encoded<T>()>();
}

}  // namespace host
