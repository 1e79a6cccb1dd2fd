#include "device/runtime/Properties.h"

#include <map>
#include <utility>

#include "host/Platform.h"

namespace device {
namespace {

std::map<std::pair<Class, std::string>, std::string>& declared() {
    static std::map<std::pair<Class, std::string>, std::string> table;
    return table;
}

}  // namespace

std::optional<std::string> propertyAttributes(Class cls, const std::string& name) {
    auto found = declared().find({cls, name});
    if (found == declared().end()) return std::nullopt;
    return found->second;
}

}  // namespace device

// As the platform's runtime: joins the attributes into the attribute string, name then value,
// separated by commas. A property the class already declares is not replaced.
extern "C" BOOL class_addProperty(Class cls, const char* name,
                                  const objc_property_attribute_t* attributes,
                                  unsigned int attributeCount) {
    if (cls == Nil || name == nullptr) return NO;
    std::string text;
    for (unsigned int i = 0; i < attributeCount; ++i) {
        if (!text.empty()) text += ',';
        text += attributes[i].name;
        text += attributes[i].value ? attributes[i].value : "";
    }
    return device::declared().emplace(std::make_pair(cls, std::string(name)), text).second ? YES
                                                                                           : NO;
}
