// libplist reads an XML integer's text with strtoull in base 0 ("010" as 8, "12abc" as 12): only
// a plain decimal reads as the platform reads it, so only files whose integers are all plain
// are held against libplist's reading.
#pragma once

#include <string_view>

namespace fuzz {

// Whether `bytes` hold an <integer> element whose text is anything but a plain decimal ("0",
// "42", "-7", spaces around allowed), or that holds more than its text. Errs towards yes: a tag
// in a comment counts too.
bool holdsIntegerLibplistMayMisread(std::string_view bytes);

}  // namespace fuzz
