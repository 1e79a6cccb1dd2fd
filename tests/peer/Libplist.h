// Property lists read with libplist, which shares no code with the device's own reader, so that
// what the tests and the fuzz targets expect of a file does not rest on the reader under test.
#pragma once

#include <plist/plist.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace peer {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// The property list in `bytes`, XML or binary; null when they hold none.
Plist parsedPlist(std::string_view bytes);

// A dictionary's entries by key; a key given twice holds its last value, as the device reads it.
// No entries for a null node or one that is no dictionary.
std::map<std::string, plist_t> entriesOf(plist_t dictionary);

// A string node's text; nothing for a null node or one of another type.
std::optional<std::string> stringOf(plist_t node);

}  // namespace peer
