#include "device/package/Dependencies.h"

#include <algorithm>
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

[[noreturn]] void refuseVersion(const char* why) {
    throw std::invalid_argument(why);
}

bool allOf(std::string_view text, std::string_view punctuation) {
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               punctuation.find(c) != std::string_view::npos;
    });
}

// The epoch before a version's first colon, read as dpkg reads it (strtol's way: a sign, then
// digits, all of it).
unsigned long parseEpoch(std::string_view text) {
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !isDigit(digits.front())) refuseVersion("epoch in version is empty");
    if (!std::all_of(digits.begin(), digits.end(), isDigit))
        refuseVersion("epoch in version is not number");
    const auto significant = digits.find_first_not_of('0');
    if (significant == std::string_view::npos) return 0;
    if (negative) refuseVersion("epoch in version is negative");
    digits.remove_prefix(significant);
    if (digits.size() > 10 || std::stoul(std::string(digits)) > 0x7fffffffUL)
        refuseVersion("epoch in version is too big");
    return std::stoul(std::string(digits));
}

// A version split as dpkg splits it, with dpkg's reason for each it refuses.
Version splitVersion(std::string_view text) {
    text = trim(text);
    if (text.empty()) refuseVersion("version string is empty");
    if (text.find_first_of(" \t\n") != std::string_view::npos)
        refuseVersion("version string has embedded spaces");
    Version version;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        version.epoch = parseEpoch(text.substr(0, colon));
        text.remove_prefix(colon + 1);
        if (text.empty()) refuseVersion("nothing after colon in version number");
    }
    const auto dash = text.rfind('-');
    version.upstream = text.substr(0, dash);
    if (dash != std::string_view::npos) {
        version.revision = text.substr(dash + 1);
        if (version.revision.empty()) refuseVersion("revision number is empty");
    }
    if (version.upstream.empty()) refuseVersion("version number is empty");
    if (!isDigit(version.upstream.front()))
        refuseVersion("version number does not start with digit");
    if (!allOf(version.upstream, ".-+~:")) refuseVersion("invalid character in version number");
    if (!allOf(version.revision, ".+~")) refuseVersion("invalid character in revision number");
    return version;
}

// Why dpkg refuses a package name, if it does.
std::optional<std::string> nameProblem(std::string_view name) {
    const auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    if (name.empty()) return "may not be empty string";
    if (!isAlnum(name.front())) return "must start with an alphanumeric character";
    for (char c : name)
        if (!isAlnum(c) && std::string_view("-+._").find(c) == std::string_view::npos)
            return "character '" + std::string(1, c) +
                   "' not allowed (only letters, digits and characters '-+._')";
    return std::nullopt;
}

struct Alternative {
    std::string name;  // lower case: dpkg finds packages by name regardless of case
    std::string_view relation, version;
};

// dpkg's relations, longest first; the deprecated "<" and ">" mean "<=" and ">=".
constexpr std::pair<std::string_view, std::string_view> kRelations[] = {
    {"<<", "<<"}, {"<=", "<="}, {"<", "<="}, {">>", ">>"}, {">=", ">="}, {">", ">="}, {"=", "="}};

Alternative parseAlternative(std::string_view text) {
    Alternative alternative;
    const auto open = text.find('(');
    std::string_view name = trim(text.substr(0, open));
    name = name.substr(0, name.find(':'));  // without an architecture qualifier
    for (char c : name) alternative.name += char(std::tolower(static_cast<unsigned char>(c)));
    if (std::optional<std::string> problem = nameProblem(alternative.name))
        throw std::invalid_argument("\"" + std::string(text) + "\" names no package: " + *problem);
    if (open == std::string_view::npos) return alternative;
    const auto close = text.find(')', open);
    if (close == std::string_view::npos || !trim(text.substr(close + 1)).empty())
        throw std::invalid_argument("\"" + std::string(text) + "\" has an unclosed version");
    std::string_view inside = trim(text.substr(open + 1, close - open - 1));
    for (const auto& [written, meant] : kRelations) {
        if (inside.starts_with(written)) {
            alternative.relation = meant;
            alternative.version = trim(inside.substr(written.size()));
            try {
                splitVersion(alternative.version);
            } catch (const std::invalid_argument& wrong) {
                throw std::invalid_argument("\"" + std::string(text) + "\": version '" +
                                            std::string(alternative.version) +
                                            "': " + wrong.what());
            }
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

void checkDebianVersion(std::string_view version) {
    splitVersion(version);
}

void checkPackageName(std::string_view name) {
    if (std::optional<std::string> problem = nameProblem(name))
        throw std::invalid_argument(*problem);
}

std::optional<std::string> presentConflict(std::string_view conflicts, std::string_view field,
                                           const ProvidedPackages& provided) {
    if (trim(conflicts).empty()) return std::nullopt;
    for (std::string_view group : split(conflicts, ',')) {
        if (group.find('|') != std::string_view::npos)
            throw std::invalid_argument("alternatives ('|') not allowed in '" + std::string(field) +
                                        "' field");
        const Alternative alternative = parseAlternative(group);
        if (meets(alternative, provided))
            return "\"" + std::string(group) + "\", and " +
                   whatTheDeviceHas({alternative}, provided);
    }
    return std::nullopt;
}

}  // namespace device
