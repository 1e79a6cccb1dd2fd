// The property declarations of classes, kept by the device because GCC's runtime has none.
#pragma once

#include <objc/runtime.h>

#include <optional>
#include <string>

namespace device {

// The attribute string of a declared property ("TB,N,V_enable"), or nullopt.
std::optional<std::string> propertyAttributes(Class cls, const std::string& name);

}  // namespace device
