// What the switch's on action must leave in the settings file: a dictionary holding enable = YES
// and every other entry of the file before it, exactly, nothing else; or enable = YES alone when
// the device reads the file before as none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// The first way in which `after` is not such a rewrite of `before`; nullopt when it is one.
// Both are read with libplist itself, not with the device's reader.
std::optional<std::string> rewriteProblem(std::string_view before, std::string_view after);

}  // namespace fuzz
