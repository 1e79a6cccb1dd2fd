// The encodings in which an XML property list may come: UTF-8, with or without a byte-order mark,
// and UTF-16 in either byte order, as the platform's reader and other programs' writers take
// them. The scan and libplist read UTF-8 only, so every other form is made UTF-8 first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

// The XML of `bytes` as UTF-8 without a mark: `bytes` themselves when they are that already,
// else their conversion, kept in `storage`, with the declaration's encoding saying UTF-8.
// UTF-16 is told by its mark, as the platform tells it; nullopt for UTF-16 of an odd length or
// with a lone surrogate.
std::optional<std::string_view> xmlAsUtf8(std::string_view bytes, std::string& storage);

}  // namespace device
