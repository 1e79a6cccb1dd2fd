// Whether a text can stand as a word of the device: a key of the settings file, a word of a
// scenario line. It may not hold a NUL byte (C strings and libplist would cut it there) and must
// be valid UTF-8 (property lists and the JSON trace hold Unicode text).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

// Why the text cannot stand, naming the first bad byte and its position (from 1); nothing when
// it can.
std::optional<std::string> textFault(std::string_view text);

}  // namespace device
