// The plistlib peer (tests/peer/plistlib_peer.py) as the fuzz targets ask it: one Python process
// for the whole run, started on first use, asked over a pipe whether a rewrite kept a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// What is wrong with `after` as the rewrite of `before` that sets `changes` (a Python expression
// of a dictionary), as plistlib reads both; nullopt when it is right or when plistlib reads no
// dictionary in `before`.
std::optional<std::string> plistlibRewriteProblem(std::string_view before, std::string_view after,
                                                  std::string_view changes);

}  // namespace fuzz
