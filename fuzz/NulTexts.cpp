#include "fuzz/NulTexts.h"

#include <cstdint>

namespace fuzz {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

unsigned byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

// The big-endian unsigned number of `width` bytes at `at`; the caller has checked the bounds.
std::uint64_t numberAt(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < width; ++i) number = number << 8 | byteAt(bytes, at + i);
    return number;
}

// Whether the object at `offset` is a text, ASCII (marker 0x5N) or UTF-16 (0x6N), with a NUL in
// it. A length that cannot be read counts as one.
bool textWithNul(std::string_view bytes, std::uint64_t offset) {
    if (offset >= bytes.size()) return false;
    const unsigned type = byteAt(bytes, offset) >> 4;
    if (type != 0x5 && type != 0x6) return false;
    const std::size_t unit = type == 0x6 ? 2 : 1;
    std::uint64_t length = byteAt(bytes, offset) & 0x0f;
    std::size_t at = offset + 1;
    if (length == 0x0f) {
        if (at >= bytes.size() || byteAt(bytes, at) >> 4 != 0x1 || (byteAt(bytes, at) & 0x0f) > 3)
            return true;
        const std::size_t width = std::size_t{1} << (byteAt(bytes, at) & 0x0f);
        if (at + 1 + width > bytes.size()) return true;
        length = numberAt(bytes, at + 1, width);
        at += 1 + width;
    }
    for (std::uint64_t i = 0; i < length && at + unit * (i + 1) <= bytes.size(); ++i) {
        if (bytes.substr(at + unit * i, unit).find_first_not_of('\0') == std::string_view::npos)
            return true;
    }
    return false;
}

bool binaryMayHoldTextWithNul(std::string_view bytes) {
    if (bytes.size() < kBinaryMagic.size() + kTrailerSize) return true;
    const std::size_t trailer = bytes.size() - kTrailerSize;
    const std::size_t offsetWidth = byteAt(bytes, trailer + 6);
    const std::uint64_t objects = numberAt(bytes, trailer + 8, 8);
    const std::uint64_t table = numberAt(bytes, trailer + 24, 8);
    if (offsetWidth == 0 || offsetWidth > 8 || table > trailer ||
        objects > (trailer - table) / offsetWidth)
        return true;
    for (std::uint64_t i = 0; i < objects; ++i) {
        if (textWithNul(bytes, numberAt(bytes, table + i * offsetWidth, offsetWidth))) return true;
    }
    return false;
}

}  // namespace

bool mayHoldTextWithNul(std::string_view bytes) {
    if (bytes.starts_with(kBinaryMagic)) return binaryMayHoldTextWithNul(bytes);
    return bytes.find('\0') != std::string_view::npos;
}

}  // namespace fuzz
