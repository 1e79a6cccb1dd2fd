// Whether a property list's bytes may give a text, and so a dictionary key, holding a NUL byte:
// libplist's key getter asserts on such a key, so the checks that read files with libplist
// leave such a file to the plistlib peer.
#pragma once

#include <string_view>

namespace fuzz {

// True for an XML file holding a NUL byte and for a binary file with an ASCII text holding one or
// a UTF-16 text holding U+0000; true as well for a binary file whose object table cannot be
// followed.
bool mayHoldTextWithNul(std::string_view bytes);

}  // namespace fuzz
