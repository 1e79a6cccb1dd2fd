#include "device/foundation/XmlScan.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "device/foundation/PlistTree.h"

namespace device {

namespace {

// The <plist> element and the root dictionary's own lie above the values.
constexpr int kMaxElementDepth = kMaxPlistDepth + 2;
constexpr std::string_view kSpaces = " \t\r\n";
constexpr std::string_view kIntegerClose = "</integer>";

// The end of the construct that starts at `at` with `open`, just past `close`; npos if none.
std::size_t pastClosing(std::string_view bytes, std::size_t at, std::string_view close) {
    const std::size_t found = bytes.find(close, at);
    return found == std::string_view::npos ? found : found + close.size();
}

// Just past the '>' of a tag, quoted attribute values skipped; npos if there is none.
std::size_t pastTag(std::string_view bytes, std::size_t at) {
    for (char quote = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// The name of the element whose start tag begins at `at` (its '<').
std::string_view elementName(std::string_view bytes, std::size_t at) {
    const std::size_t end = bytes.find_first_of(" \t\r\n/>", at + 1);
    return bytes.substr(at + 1, (end == std::string_view::npos ? bytes.size() : end) - at - 1);
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

int digitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < static_cast<int>(base) ? value : -1;
}

// An integer's text to replace: where it lies and its plain decimal.
struct Replacement {
    std::size_t at, length;
    std::string text;
};

// The platform's reading of an <integer>'s text, as a plain decimal that libplist reads exactly;
// nothing for a text the platform refuses.
std::optional<std::string> plainInteger(std::string_view text) {
    text = trimmed(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text = trimmed(text.substr(1));
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0 || magnitude > (UINT64_MAX - static_cast<unsigned>(digit)) / base)
            return std::nullopt;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
    if (negative && magnitude > std::uint64_t{1} << 63) return std::nullopt;
    return (negative && magnitude != 0 ? "-" : "") + std::to_string(magnitude);
}

class Scan {
  public:
    explicit Scan(std::string_view bytes) : bytes_(bytes) {}

    bool run() {
        for (std::size_t at = bytes_.find('<'); at != std::string_view::npos;
             at = at < bytes_.size() ? bytes_.find('<', at) : std::string_view::npos) {
            at = pastConstruct(at);
            if (at == std::string_view::npos) return false;
        }
        return true;
    }

    std::string rewritten() const {
        if (replacements_.empty()) return {};
        std::string text;
        std::size_t copied = 0;
        for (const Replacement& replacement : replacements_) {
            text.append(bytes_.substr(copied, replacement.at - copied)).append(replacement.text);
            copied = replacement.at + replacement.length;
        }
        return text.append(bytes_.substr(copied));
    }

  private:
    // Just past the construct that starts at `at`; npos when it is unclosed or out of bounds.
    std::size_t pastConstruct(std::size_t at) {
        const std::string_view rest = bytes_.substr(at);
        if (rest.starts_with("<?")) return pastClosing(bytes_, at, "?>");
        if (rest.starts_with("<!--")) return pastClosing(bytes_, at + 4, "-->");
        if (rest.starts_with("<![CDATA[")) return pastClosing(bytes_, at, "]]>");
        if (rest.starts_with("<!")) {
            const std::size_t subset = bytes_.find_first_of("[>", at);
            return subset != std::string_view::npos && bytes_[subset] == '['
                       ? pastClosing(bytes_, subset, "]>")
                       : pastTag(bytes_, at);
        }
        if (rest.starts_with("</")) {
            --depth_;
            return pastTag(bytes_, at);
        }
        const std::size_t end = pastTag(bytes_, at);
        // The <plist> element around the values is none of them.
        if (end == std::string_view::npos || ++elements_ > kMaxPlistNodes + 1)
            return std::string_view::npos;
        const bool empty = bytes_[end - 2] == '/';
        if (!empty && ++depth_ > kMaxElementDepth) return std::string_view::npos;
        if (elementName(bytes_, at) != "integer") return end;
        return empty ? std::string_view::npos : pastInteger(end);
    }

    // An integer's text runs from `at` to its end tag, with nothing else in between.
    std::size_t pastInteger(std::size_t at) {
        const std::size_t close = bytes_.find('<', at);
        if (close == std::string_view::npos ||
            bytes_.substr(close, kIntegerClose.size()) != kIntegerClose)
            return std::string_view::npos;
        const std::string_view text = bytes_.substr(at, close - at);
        std::optional<std::string> plain = plainInteger(text);
        if (!plain) return std::string_view::npos;
        if (*plain != text) replacements_.push_back({at, text.size(), std::move(*plain)});
        return close;
    }

    std::string_view bytes_;
    int depth_ = 0;
    std::size_t elements_ = 0;
    std::vector<Replacement> replacements_;
};

}  // namespace

bool scanXmlPlist(std::string_view bytes, std::string& rewritten) {
    Scan scan(bytes);
    if (!scan.run()) return false;
    rewritten = scan.rewritten();
    return true;
}

}  // namespace device
