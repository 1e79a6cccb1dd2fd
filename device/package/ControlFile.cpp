#include "device/package/ControlFile.h"

#include <algorithm>
#include <cctype>

#include "device/package/DebianPackage.h"

namespace device {
namespace {

char lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

[[noreturn]] void refuse(const std::string& why) {
    throw PackageRefused("the control file cannot be read: " + why);
}

// The field's name, checked as dpkg checks it, and where its value begins.
std::pair<std::string, std::size_t> fieldName(std::string_view line) {
    const std::size_t end = std::min(line.find(':'), line.find_first_of(" \t"));
    const std::string name(line.substr(0, end));
    if (name.empty()) refuse("empty field name");
    if (name.front() == '-') refuse("field name '" + name + "' cannot start with hyphen");
    if (end == std::string_view::npos || line[end] != ':')
        refuse("field name '" + name + "' must be followed by colon");
    return {name, end + 1};
}

}  // namespace

bool FieldNameOrder::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

ControlFields parseControlFile(std::string_view text) {
    ControlFields fields;
    std::string* last = nullptr;
    bool paragraphEnded = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (trimmed(line).empty()) {
            paragraphEnded = !fields.empty();
            continue;
        }
        if (paragraphEnded) refuse("several package info entries found, only one allowed");
        if (isBlank(line.front())) {
            if (last == nullptr) refuse("it begins with a continuation line");
            *last += "\n" + std::string(line.substr(1));
            continue;
        }
        const auto [name, valueAt] = fieldName(line);
        const auto [field, added] =
            fields.emplace(name, std::string(trimmed(line.substr(valueAt))));
        if (!added) refuse("duplicate value for '" + field->first + "' field");
        last = &field->second;
    }
    for (const char* required : {"Package", "Version"})
        if (!fields.contains(required)) refuse(std::string("missing '") + required + "' field");
    return fields;
}

}  // namespace device
