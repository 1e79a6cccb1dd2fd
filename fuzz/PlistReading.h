// Property lists read with libplist itself, so that the fuzz targets' expectations do not rest on
// the device's own reader.
#pragma once

#include <plist/plist.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace fuzz {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// The property list in `bytes`, XML or binary; null when they hold none.
Plist parsedPlist(std::string_view bytes);

// A dictionary's entries by key; a key given twice holds its last value, as the device reads it.
// No entries for a node that is no dictionary.
std::map<std::string, plist_t> entriesOf(plist_t dictionary);

}  // namespace fuzz
