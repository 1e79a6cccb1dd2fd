#include "device/substrate/Filter.h"

#include <vector>

#include "device/foundation/Foundation.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

id valueFor(id dictionary, const char* key) {
    return host::send<id>(dictionary, "objectForKey:"_sel, makeString(key));
}

std::optional<double> numberOf(id object) {
    const std::optional<PlainValue> value = plainValueOf(object);
    if (!value) return std::nullopt;
    if (const auto* integer = std::get_if<long long>(&*value)) return double(*integer);
    if (const auto* real = std::get_if<double>(&*value)) return *real;
    return std::nullopt;
}

bool isKindOf(id object, const char* className) {
    return object != nil &&
           host::send<BOOL>(object, "isKindOfClass:"_sel, objc_getClass(className));
}

bool isArray(id object) {
    return isKindOf(object, "NSArray");
}

// The bounds of CoreFoundationVersion: one or two numbers.
std::optional<std::vector<double>> versionBounds(id versions) {
    if (!isArray(versions)) return std::nullopt;
    std::vector<double> bounds;
    for (id element : elementsOf(versions)) {
        const std::optional<double> number = numberOf(element);
        if (!number) return std::nullopt;
        bounds.push_back(*number);
    }
    if (bounds.empty() || bounds.size() > 2) return std::nullopt;
    return bounds;
}

// Does the list (of texts) name `wanted`? A list that is no array of texts names nothing.
bool names(id list, const std::string& wanted) {
    if (!isArray(list)) return false;
    for (id element : elementsOf(list))
        if (isString(element) && textOf(element) == wanted) return true;
    return false;
}

}  // namespace

std::optional<std::string> filterRefusal(id plist, const FilteredProcess& process) {
    const id filter = valueFor(plist, "Filter");
    if (!isKindOf(filter, "NSDictionary")) return "filter";
    if (const id versions = valueFor(filter, "CoreFoundationVersion"); versions != nil) {
        const std::optional<std::vector<double>> bounds = versionBounds(versions);
        if (!bounds) return "filter: CoreFoundationVersion is not an array of one or two numbers";
        if (process.coreFoundationVersion < (*bounds)[0]) return "filter";
        if (bounds->size() == 2 && process.coreFoundationVersion >= (*bounds)[1]) return "filter";
    }
    const id bundles = valueFor(filter, "Bundles"), executables = valueFor(filter, "Executables");
    if (bundles == nil && executables == nil) return std::nullopt;
    if (names(bundles, process.bundleIdentifier) || names(executables, process.executable))
        return std::nullopt;
    return "filter";
}

}  // namespace device
