#include "device/foundation/Utf16.h"

namespace device {

namespace {

void appendCodePoint(std::string& text, std::uint32_t point) {
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xc0 | point >> 6);
        text += static_cast<char>(0x80 | (point & 0x3f));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xe0 | point >> 12);
        text += static_cast<char>(0x80 | (point >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (point & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | point >> 18);
        text += static_cast<char>(0x80 | (point >> 12 & 0x3f));
        text += static_cast<char>(0x80 | (point >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (point & 0x3f));
    }
}

bool isHighSurrogate(std::uint32_t unit) {
    return unit >= 0xd800 && unit < 0xdc00;
}
bool isLowSurrogate(std::uint32_t unit) {
    return unit >= 0xdc00 && unit < 0xe000;
}

struct Decoded {
    std::uint32_t point;
    std::size_t length;
};

// The code point that starts at `at`, surrogates included; nullopt for a malformed sequence.
std::optional<Decoded> decodeAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return Decoded{lead, 1};
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || at + length > text.size()) return std::nullopt;
    std::uint32_t point = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) return std::nullopt;
        point = point << 6 | (next & 0x3f);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kShortest[length] || point > 0x10ffff) return std::nullopt;
    return Decoded{point, length};
}

}  // namespace

std::string utf8FromUtf16(const std::vector<std::uint16_t>& units) {
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t point = units[i];
        if (isHighSurrogate(point) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            point = 0x10000 + ((point - 0xd800) << 10) + (units[i + 1] - 0xdc00u);
            ++i;
        }
        appendCodePoint(text, point);
    }
    return text;
}

std::optional<std::vector<std::uint16_t>> utf16FromUtf8(std::string_view text) {
    std::vector<std::uint16_t> units;
    units.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::optional<Decoded> decoded = decodeAt(text, at);
        if (!decoded) return std::nullopt;
        if (decoded->point >= 0x10000) {
            const std::uint32_t offset = decoded->point - 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xd800 + (offset >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xdc00 + (offset & 0x3ff)));
        } else {
            units.push_back(static_cast<std::uint16_t>(decoded->point));
        }
        at += decoded->length;
    }
    return units;
}

bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::optional<Decoded> decoded = decodeAt(text, at);
        if (!decoded || isHighSurrogate(decoded->point) || isLowSurrogate(decoded->point))
            return false;
        at += decoded->length;
    }
    return true;
}

}  // namespace device
