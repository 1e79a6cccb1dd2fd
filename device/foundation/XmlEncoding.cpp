#include "device/foundation/XmlEncoding.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "device/foundation/Utf16.h"

namespace device {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class ByteOrder { big, little };

// The byte order of UTF-16 XML, by its mark, which is skipped.
std::optional<ByteOrder> utf16Order(std::string_view& bytes) {
    if (!bytes.starts_with("\xFE\xFF") && !bytes.starts_with("\xFF\xFE")) return std::nullopt;
    const ByteOrder order = bytes[0] == '\xFE' ? ByteOrder::big : ByteOrder::little;
    bytes.remove_prefix(2);
    return order;
}

// The UTF-8 of the UTF-16 units; nullopt for an odd length or a lone surrogate.
std::optional<std::string> utf8OfUtf16(std::string_view bytes, ByteOrder order) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint16_t> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<std::uint16_t>(order == ByteOrder::big ? first << 8 | second
                                                                      : second << 8 | first);
    }
    std::string text = utf8FromUtf16(units);
    if (!isUtf8(text)) return std::nullopt;
    return text;
}

// The declaration names the encoding the bytes had; once they are UTF-8 it must say so.
void declareUtf8(std::string& text) {
    if (!text.starts_with("<?xml")) return;
    const std::size_t end = text.find("?>");
    const std::size_t name = text.find("encoding", 0);
    if (end == std::string::npos || name == std::string::npos || name > end) return;
    const std::size_t open = text.find_first_of("\"'", name);
    if (open == std::string::npos || open > end) return;
    const std::size_t close = text.find(text[open], open + 1);
    if (close == std::string::npos || close > end) return;
    text.replace(open + 1, close - open - 1, "UTF-8");
}

}  // namespace

std::optional<std::string_view> xmlAsUtf8(std::string_view bytes, std::string& storage) {
    if (bytes.starts_with(kUtf8Mark)) return bytes.substr(kUtf8Mark.size());
    std::string_view units = bytes;
    const std::optional<ByteOrder> order = utf16Order(units);
    if (!order) return bytes;
    std::optional<std::string> text = utf8OfUtf16(units, *order);
    if (!text) return std::nullopt;
    declareUtf8(*text);
    storage = std::move(*text);
    return storage;
}

}  // namespace device
