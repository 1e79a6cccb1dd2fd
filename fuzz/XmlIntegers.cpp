#include "fuzz/XmlIntegers.h"

namespace fuzz {

namespace {

constexpr std::string_view kOpen = "<integer", kClose = "</integer>", kSpaces = " \t\r\n";

bool isPlainDecimal(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
    if (text.starts_with('-')) text.remove_prefix(1);
    if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool holdsIntegerLibplistMayMisread(std::string_view bytes) {
    for (std::size_t at = bytes.find(kOpen); at != std::string_view::npos;
         at = bytes.find(kOpen, at + 1)) {
        const std::size_t tagEnd = bytes.find('>', at);
        if (tagEnd == std::string_view::npos) return true;
        const std::size_t textEnd = bytes.find('<', tagEnd);
        if (textEnd == std::string_view::npos || bytes.substr(textEnd, kClose.size()) != kClose ||
            !isPlainDecimal(bytes.substr(tagEnd + 1, textEnd - tagEnd - 1)))
            return true;
    }
    return false;
}

}  // namespace fuzz
