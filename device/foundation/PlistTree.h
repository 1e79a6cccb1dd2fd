// A property list as the device holds it between its bytes and its Foundation objects: every
// value of either form exactly as the file gave it, and the bounds that any file must keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace device {

struct PlistNode {
    enum class Kind : std::uint8_t {
        boolean,
        integer,
        real,
        date,
        data,
        string,
        uid,
        array,
        dictionary
    };
    Kind kind = Kind::boolean;
    // An integer of 2^63 or more: `integer` holds its unsigned bits.
    bool unsignedInteger = false;
    std::uint64_t integer = 0;        // boolean (0 or 1), integer (two's complement), uid
    double real = 0.0;                // real; date in seconds since 1 January 2001, 00:00 UTC
    std::string bytes;                // string (UTF-8, byte for byte as read), data
    std::vector<std::string> keys;    // dictionary: keys[i] names children[i]
    std::vector<PlistNode> children;  // array elements, dictionary values
};

// What a property list may hold before the device reads it as none. The bounds beside the size
// are on what the file means, whatever its form: a value shared by reference in a binary file
// counts each time it is reached, as it counts once it is written out again.
inline constexpr std::size_t kMaxPlistFileBytes = 4u << 20;
// The root dictionary's own entries lie one level below it.
inline constexpr int kMaxPlistDepth = 256;
// Values and keys (the root among them), and the bytes of the texts and data among them.
inline constexpr std::size_t kMaxPlistNodes = 1'000'000;
inline constexpr std::size_t kMaxPlistContentBytes = 4 * kMaxPlistFileBytes;

// The property list in `bytes`, XML or binary, within those bounds; nullopt else.
std::optional<PlistNode> parsedPlistTree(std::string_view bytes);

}  // namespace device
