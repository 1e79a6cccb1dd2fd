// The binary property-list form ("bplist00"), read and written by the device itself: libplist's
// tree cannot give keys or texts that hold U+0000, dates beyond 32-bit seconds, or the sign of
// an integer, and expands shared references without bound.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device/foundation/PlistTree.h"

namespace device {

bool looksLikeBinaryPlist(std::string_view bytes);

// The property list in `bytes`, its object graph walked without recursion; nullopt for bytes
// that are no binary property list, that hold a cycle or a value that the tree cannot hold, or
// that exceed the bounds of PlistTree.h.
std::optional<PlistNode> readBinaryPlist(std::string_view bytes);

// The values and keys that the binary property list in `bytes` means, shared references counted
// each time they are reached, measured without reading them (each object once); nullopt for
// bytes that are no such file within the bounds of PlistTree.h.
std::optional<std::size_t> binaryPlistValues(std::string_view bytes);

// The binary form of `root`, every value as it is held (texts as ASCII or UTF-16).
std::string writeBinaryPlist(const PlistNode& root);

}  // namespace device
