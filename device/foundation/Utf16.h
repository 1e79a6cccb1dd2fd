// Texts between UTF-8, as the device holds them, and UTF-16, as a binary property list may.
// A UTF-16 text with a lone surrogate keeps it, encoded as UTF-8 would encode its code unit, so
// that a text read from a file is written back unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace device {

std::string utf8FromUtf16(const std::vector<std::uint16_t>& units);

// The UTF-16 code units of a UTF-8 text (lone surrogates allowed); nullopt for bytes that are
// no such text.
std::optional<std::vector<std::uint16_t>> utf16FromUtf8(std::string_view text);

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool isUtf8(std::string_view text);

}  // namespace device
