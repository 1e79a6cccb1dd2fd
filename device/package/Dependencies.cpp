#include "device/package/Dependencies.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace device {
namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(
            trim(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// dpkg's weight of a character outside a run of digits: '~' before everything, even the end;
// letters before other characters.
int weight(char c) {
    if (c == '\0' || isDigit(c)) return 0;
    if (std::isalpha(static_cast<unsigned char>(c))) return c;
    if (c == '~') return -1;
    return c + 256;
}

// Compares one part (upstream or revision): alternate runs of non-digits and of digits.
int compareParts(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    auto at = [](std::string_view s, std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    while (i < a.size() || j < b.size()) {
        while ((i < a.size() && !isDigit(a[i])) || (j < b.size() && !isDigit(b[j]))) {
            const int difference = weight(at(a, i)) - weight(at(b, j));
            if (difference != 0) return difference;
            ++i, ++j;
        }
        while (at(a, i) == '0') ++i;
        while (at(b, j) == '0') ++j;
        int first = 0;
        for (; isDigit(at(a, i)) && isDigit(at(b, j)); ++i, ++j)
            if (first == 0) first = at(a, i) - at(b, j);
        if (isDigit(at(a, i))) return 1;
        if (isDigit(at(b, j))) return -1;
        if (first != 0) return first;
    }
    return 0;
}

struct Version {
    unsigned long epoch = 0;
    std::string_view upstream, revision;
};

Version splitVersion(std::string_view text) {
    Version version;
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        const std::string epoch(text.substr(0, colon));
        if (epoch.empty() || epoch.size() > 9 ||
            epoch.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("bad epoch in version \"" + std::string(text) + "\"");
        version.epoch = std::stoul(epoch);
        text.remove_prefix(colon + 1);
    }
    const auto dash = text.rfind('-');
    version.upstream = text.substr(0, dash);
    if (dash != std::string_view::npos) version.revision = text.substr(dash + 1);
    if (version.upstream.empty() || !isDigit(version.upstream[0]))
        throw std::invalid_argument("version \"" + std::string(text) +
                                    "\" does not start with a digit");
    return version;
}

struct Alternative {
    std::string_view name, relation, version;
};

Alternative parseAlternative(std::string_view text) {
    Alternative alternative;
    const auto open = text.find('(');
    alternative.name = trim(text.substr(0, open));
    if (const auto colon = alternative.name.find(':'); colon != std::string_view::npos)
        alternative.name = alternative.name.substr(0, colon);  // an architecture qualifier
    if (alternative.name.empty() ||
        alternative.name.find_first_of(" \t()") != std::string_view::npos)
        throw std::invalid_argument("\"" + std::string(text) + "\" names no package");
    if (open == std::string_view::npos) return alternative;
    const auto close = text.find(')', open);
    if (close == std::string_view::npos || !trim(text.substr(close + 1)).empty())
        throw std::invalid_argument("\"" + std::string(text) + "\" has an unclosed version");
    std::string_view inside = trim(text.substr(open + 1, close - open - 1));
    for (std::string_view relation : {">=", "<=", ">>", "<<", "="}) {
        if (inside.starts_with(relation)) {
            alternative.relation = relation;
            alternative.version = trim(inside.substr(relation.size()));
            splitVersion(alternative.version);
            return alternative;
        }
    }
    throw std::invalid_argument("\"" + std::string(text) +
                                "\" has no relation >=, <=, >>, << or =");
}

bool holds(std::string_view relation, int order) {
    if (relation == ">=") return order >= 0;
    if (relation == "<=") return order <= 0;
    if (relation == ">>") return order > 0;
    if (relation == "<<") return order < 0;
    return order == 0;
}

bool meets(const Alternative& wanted, const ProvidedPackages& provided) {
    const auto found = provided.find(wanted.name);
    if (found == provided.end()) return false;
    return wanted.relation.empty() ||
           holds(wanted.relation, compareDebianVersions(found->second, wanted.version));
}

std::string whatTheDeviceHas(const std::vector<Alternative>& alternatives,
                             const ProvidedPackages& provided) {
    std::string has;
    for (const Alternative& alternative : alternatives) {
        const auto found = provided.find(alternative.name);
        if (found == provided.end()) continue;
        has += (has.empty() ? "" : ", ") + found->first + " " + found->second;
    }
    return has.empty() ? "the device has none of it" : "the device has " + has;
}

}  // namespace

int compareDebianVersions(std::string_view a, std::string_view b) {
    const Version left = splitVersion(a), right = splitVersion(b);
    if (left.epoch != right.epoch) return left.epoch < right.epoch ? -1 : 1;
    if (const int upstream = compareParts(left.upstream, right.upstream); upstream != 0)
        return upstream;
    return compareParts(left.revision, right.revision);
}

std::optional<std::string> unmetDependency(std::string_view depends,
                                           const ProvidedPackages& provided) {
    if (trim(depends).empty()) return std::nullopt;
    for (std::string_view group : split(depends, ',')) {
        std::vector<Alternative> alternatives;
        for (std::string_view text : split(group, '|'))
            alternatives.push_back(parseAlternative(text));
        bool met = false;
        for (const Alternative& alternative : alternatives)
            met = met || meets(alternative, provided);
        if (!met)
            return "\"" + std::string(group) + "\", and " +
                   whatTheDeviceHas(alternatives, provided);
    }
    return std::nullopt;
}

}  // namespace device
