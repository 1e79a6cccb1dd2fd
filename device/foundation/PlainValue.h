// A boolean, an integer, a real or a text, as C++ holds it: the values that the settings file's
// entries, the scenarios and the tests speak of.
#pragma once

#include <string>
#include <variant>

namespace device {

using PlainValue = std::variant<bool, long long, double, std::string>;

}  // namespace device
