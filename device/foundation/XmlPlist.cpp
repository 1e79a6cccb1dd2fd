#include "device/foundation/XmlPlist.h"

#include <plist/plist.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "device/foundation/BinaryPlist.h"
#include "device/foundation/Utf16.h"
#include "device/foundation/XmlEncoding.h"
#include "device/foundation/XmlScan.h"

namespace device {

namespace {

using Kind = PlistNode::Kind;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using ParsedPlist = std::unique_ptr<void, PlistFree>;

// libplist holds a date as a double and an integer with its sign, but gives a date only as
// 32-bit seconds and an integer only as 64 bits; its binary form of the lone value has both.
std::optional<PlistNode> exactScalar(plist_t node) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::optional<PlistNode> value =
        bytes ? readBinaryPlist(std::string_view(bytes, length)) : std::nullopt;
    std::free(bytes);
    return value;
}

std::optional<PlistNode> fromParsed(plist_t node, int depth);

bool fillDictionary(plist_t node, int depth, PlistNode& result) {
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    bool complete = true;
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        if (item == nullptr) {
            std::free(key);
            break;
        }
        result.keys.emplace_back(key ? key : "");
        std::free(key);
        std::optional<PlistNode> value = fromParsed(item, depth + 1);
        if (!value) {
            complete = false;
            break;
        }
        result.children.push_back(std::move(*value));
    }
    std::free(iterator);
    return complete;
}

std::optional<PlistNode> fromParsed(plist_t node, int depth) {
    if (depth > kMaxPlistDepth) return std::nullopt;
    PlistNode result;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            result.integer = value != 0 ? 1 : 0;
            return result;
        }
        case PLIST_UINT:
            result.kind = Kind::integer;
            plist_get_uint_val(node, &result.integer);
            if (result.integer >> 63 != 0) return exactScalar(node);
            return result;
        case PLIST_REAL:
            result.kind = Kind::real;
            plist_get_real_val(node, &result.real);
            return result;
        case PLIST_DATE:
            return exactScalar(node);
        case PLIST_STRING:
        case PLIST_DATA: {
            const bool text = plist_get_node_type(node) == PLIST_STRING;
            uint64_t length = 0;
            const char* bytes =
                text ? plist_get_string_ptr(node, &length) : plist_get_data_ptr(node, &length);
            result.kind = text ? Kind::string : Kind::data;
            if (bytes != nullptr) result.bytes.assign(bytes, length);
            return result;
        }
        case PLIST_UID: {  // libplist's reading of a dictionary that holds only "CF$UID"
            result.kind = Kind::dictionary;
            result.keys.emplace_back("CF$UID");
            PlistNode number;
            number.kind = Kind::integer;
            plist_get_uid_val(node, &number.integer);
            result.children.push_back(std::move(number));
            return result;
        }
        case PLIST_ARRAY:
            result.kind = Kind::array;
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                std::optional<PlistNode> element =
                    fromParsed(plist_array_get_item(node, i), depth + 1);
                if (!element) return std::nullopt;
                result.children.push_back(std::move(*element));
            }
            return result;
        case PLIST_DICT:
            result.kind = Kind::dictionary;
            if (!fillDictionary(node, depth, result)) return std::nullopt;
            return result;
        default:
            return std::nullopt;
    }
}

// --- writing ---

// Days since 1 January 1970 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

constexpr std::int64_t kSecondsPerDay = 86400;

// The ISO 8601 text of a date, to the whole second; nullopt for one that the text cannot hold.
std::optional<std::string> dateText(double sinceReference) {
    static const double first =
        static_cast<double>((daysFromCivil(1, 1, 1) - daysFromCivil(2001, 1, 1)) * kSecondsPerDay);
    static const double last = static_cast<double>(
        (daysFromCivil(10000, 1, 1) - daysFromCivil(2001, 1, 1)) * kSecondsPerDay - 1);
    if (!(sinceReference >= first && sinceReference <= last) ||
        std::floor(sinceReference) != sinceReference)
        return std::nullopt;
    const auto seconds =
        static_cast<std::int64_t>(sinceReference) + daysFromCivil(2001, 1, 1) * kSecondsPerDay;
    std::int64_t days = seconds / kSecondsPerDay, inDay = seconds % kSecondsPerDay;
    if (inDay < 0) {
        --days;
        inDay += kSecondsPerDay;
    }
    const CivilDate date = civilFromDays(days);
    char text[32];
    std::snprintf(text, sizeof text,
                  "%04" PRId64 "-%02u-%02uT%02" PRId64 ":%02" PRId64 ":%02" PRId64 "Z", date.year,
                  date.month, date.day, inDay / 3600, inDay / 60 % 60, inDay % 60);
    return std::string(text);
}

std::string realText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (at + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 2]);
        text += kDigits[group >> 18 & 63];
        text += kDigits[group >> 12 & 63];
        text += at + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
        text += at + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return text;
}

// Whether XML gives `text` back: UTF-8 of characters that XML 1.0 allows.
bool xmlHolds(std::string_view text) {
    if (!isUtf8(text)) return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        // U+FFFE and U+FFFF
        if (c == 0xef && text.substr(at + 1, 1) == "\xbf" && at + 2 < text.size() &&
            (static_cast<unsigned char>(text[at + 2]) & 0xfe) == 0xbe)
            return false;
    }
    return true;
}

// A carriage return is written as a reference: a parser turns a bare one into a line feed.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

class XmlWriter {
  public:
    std::optional<std::string> write(const PlistNode& root) {
        out_ =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
            "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
            "version=\"1.0\">\n";
        if (!value(root, 0)) return std::nullopt;
        out_ += "</plist>\n";
        return std::move(out_);
    }

  private:
    void line(int indent, std::string_view text) {
        out_.append(static_cast<std::size_t>(indent), '\t');
        out_ += text;
        out_ += '\n';
    }

    void element(int indent, std::string_view name, std::string_view text) {
        out_.append(static_cast<std::size_t>(indent), '\t');
        out_ += '<';
        out_ += name;
        out_ += '>';
        out_ += text;
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }

    bool container(const PlistNode& node, int indent) {
        const char* name = node.kind == Kind::dictionary ? "dict" : "array";
        if (node.children.empty()) {
            line(indent, node.kind == Kind::dictionary ? "<dict/>" : "<array/>");
            return true;
        }
        line(indent, std::string("<") + name + ">");
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (node.kind == Kind::dictionary) {
                if (!xmlHolds(node.keys[i])) return false;
                element(indent + 1, "key", escaped(node.keys[i]));
            }
            if (!value(node.children[i], indent + 1)) return false;
        }
        line(indent, std::string("</") + name + ">");
        return true;
    }

    bool value(const PlistNode& node, int indent) {
        char number[32];
        switch (node.kind) {
            case Kind::boolean:
                line(indent, node.integer != 0 ? "<true/>" : "<false/>");
                return true;
            case Kind::integer:
                std::snprintf(number, sizeof number, node.unsignedInteger ? "%" PRIu64 : "%" PRId64,
                              node.integer);
                element(indent, "integer", number);
                return true;
            case Kind::real:
                element(indent, "real", realText(node.real));
                return true;
            case Kind::date: {
                std::optional<std::string> text = dateText(node.real);
                if (text) element(indent, "date", *text);
                return text.has_value();
            }
            case Kind::data:
                element(indent, "data", base64(node.bytes));
                return true;
            case Kind::string:
                if (!xmlHolds(node.bytes)) return false;
                element(indent, "string", escaped(node.bytes));
                return true;
            case Kind::uid:
                return false;
            default:
                return container(node, indent);
        }
    }

    std::string out_;
};

}  // namespace

std::optional<PlistNode> readXmlPlist(std::string_view file) {
    std::string converted, rewritten;
    const std::optional<std::string_view> bytes = xmlAsUtf8(file, converted);
    if (!bytes || bytes->find('\0') != std::string_view::npos || !scanXmlPlist(*bytes, rewritten))
        return std::nullopt;
    const std::string_view text = rewritten.empty() ? *bytes : rewritten;
    plist_t parsed = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &parsed);
    ParsedPlist root(parsed);
    return root ? fromParsed(root.get(), 0) : std::nullopt;
}

std::optional<std::string> writeXmlPlist(const PlistNode& root) {
    return XmlWriter().write(root);
}

}  // namespace device
