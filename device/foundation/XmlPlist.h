// The XML property-list form: read by libplist once a scan (XmlScan.h) has bounded the file and
// read its integers, and written by the device itself, which can say when the form cannot hold a
// value exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device/foundation/PlistTree.h"

namespace device {

// The property list in `bytes` (UTF-8 with or without a mark, or UTF-16 in either order);
// nullopt for bytes that are no XML property list, that hold a NUL byte once in UTF-8 (no XML
// does), an <integer> that is no integer of 64 bits, or that exceed the bounds of PlistTree.h.
std::optional<PlistNode> readXmlPlist(std::string_view bytes);

// The XML form of `root`; nullopt when it holds a value that XML cannot give back exactly: a
// text that is no UTF-8 or holds a character XML forbids (U+0000 among them), a date with a
// fraction of a second or outside the years 1 to 9999, or a uid.
std::optional<std::string> writeXmlPlist(const PlistNode& root);

}  // namespace device
