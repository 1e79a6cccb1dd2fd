#include "fuzz/RewriteCheck.h"

#include <cmath>
#include <cstdint>
#include <map>

#include "device/foundation/PlistTree.h"
#include "fuzz/NulTexts.h"
#include "fuzz/XmlIntegers.h"
#include "tests/peer/Libplist.h"

namespace fuzz {

namespace {

using peer::entriesOf;
using peer::parsedPlist;
using peer::Plist;

std::string_view bytesOf(plist_t node, const char* (*pointer)(plist_t, uint64_t*)) {
    uint64_t length = 0;
    const char* bytes = pointer(node, &length);
    return bytes ? std::string_view(bytes, length) : std::string_view();
}

bool sameValue(plist_t a, plist_t b);

bool sameScalar(plist_t a, plist_t b) {
    switch (plist_get_node_type(a)) {
        case PLIST_BOOLEAN: {
            uint8_t x = 0, y = 0;
            plist_get_bool_val(a, &x);
            plist_get_bool_val(b, &y);
            return (x != 0) == (y != 0);
        }
        case PLIST_UINT: {
            uint64_t x = 0, y = 0;
            plist_get_uint_val(a, &x);
            plist_get_uint_val(b, &y);
            return x == y;
        }
        case PLIST_REAL: {
            double x = 0, y = 0;
            plist_get_real_val(a, &x);
            plist_get_real_val(b, &y);
            return x == y || (std::isnan(x) && std::isnan(y));
        }
        case PLIST_DATE: {
            int32_t seconds[2] = {}, microseconds[2] = {};
            plist_get_date_val(a, &seconds[0], &microseconds[0]);
            plist_get_date_val(b, &seconds[1], &microseconds[1]);
            return seconds[0] == seconds[1] && microseconds[0] == microseconds[1];
        }
        case PLIST_UID: {
            uint64_t x = 0, y = 0;
            plist_get_uid_val(a, &x);
            plist_get_uid_val(b, &y);
            return x == y;
        }
        case PLIST_STRING:
            return bytesOf(a, plist_get_string_ptr) == bytesOf(b, plist_get_string_ptr);
        default:
            return bytesOf(a, plist_get_data_ptr) == bytesOf(b, plist_get_data_ptr);
    }
}

bool sameArray(plist_t a, plist_t b) {
    if (plist_array_get_size(a) != plist_array_get_size(b)) return false;
    for (uint32_t i = 0; i < plist_array_get_size(a); ++i) {
        if (!sameValue(plist_array_get_item(a, i), plist_array_get_item(b, i))) return false;
    }
    return true;
}

bool sameDictionary(plist_t a, plist_t b) {
    std::map<std::string, plist_t> x = entriesOf(a), y = entriesOf(b);
    if (x.size() != y.size()) return false;
    for (const auto& [key, item] : x) {
        auto found = y.find(key);
        if (found == y.end() || !sameValue(item, found->second)) return false;
    }
    return true;
}

bool sameValue(plist_t a, plist_t b) {
    if (plist_get_node_type(a) != plist_get_node_type(b)) return false;
    switch (plist_get_node_type(a)) {
        case PLIST_ARRAY:
            return sameArray(a, b);
        case PLIST_DICT:
            return sameDictionary(a, b);
        default:
            return sameScalar(a, b);
    }
}

bool isTrue(plist_t node) {
    uint8_t value = 0;
    if (plist_get_node_type(node) != PLIST_BOOLEAN) return false;
    plist_get_bool_val(node, &value);
    return value != 0;
}

}  // namespace

std::optional<std::string> rewriteProblem(std::string_view before, std::string_view after) {
    // libplist cannot give a key holding a NUL byte, nor reads every XML integer as the platform
    // does; such files are left to the plistlib peer.
    if (mayHoldTextWithNul(before) || holdsIntegerLibplistMayMisread(before)) return std::nullopt;
    Plist written = parsedPlist(after);
    if (!written) {
        // libplist 2.2 cannot read every binary file the device writes (a uid wider than four
        // bytes, say): a rewrite that the device's own reader takes as a dictionary is left to
        // the plistlib peer, which checks every such rewrite next.
        const std::optional<device::PlistNode> own = device::parsedPlistTree(after);
        if (own && own->kind == device::PlistNode::Kind::dictionary) return std::nullopt;
    }
    if (!written || plist_get_node_type(written.get()) != PLIST_DICT)
        return "the file is no dictionary";
    // What the device reads as no file (beyond its bounds, which libplist does not keep) leaves
    // "enable" alone in the rewrite. libplist reads the rest.
    const std::optional<device::PlistNode> read = device::parsedPlistTree(before);
    const bool deviceReads = read && read->kind == device::PlistNode::Kind::dictionary;
    Plist original = deviceReads ? parsedPlist(before) : nullptr;
    if (deviceReads && !original) return std::nullopt;  // libplist reads less than the device
    const std::map<std::string, plist_t> kept = entriesOf(original.get()),
                                         now = entriesOf(written.get());
    auto enable = now.find("enable");
    if (enable == now.end() || !isTrue(enable->second)) return "enable is not YES";
    for (const auto& [key, value] : kept) {
        if (key == "enable") continue;
        auto found = now.find(key);
        if (found == now.end()) return "the entry \"" + key + "\" was lost";
        if (!sameValue(value, found->second)) return "the entry \"" + key + "\" changed";
    }
    for (const auto& [key, value] : now) {
        if (key != "enable" && !kept.contains(key)) return "the entry \"" + key + "\" was added";
    }
    return std::nullopt;
}

}  // namespace fuzz
