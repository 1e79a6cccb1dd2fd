// Settings files for the property-list tests, made without the device's own writer: nesting of
// any depth in either form, shared references, and files that Python's plistlib writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace testing_support {

// A binary property list {"enable": true, "deep": A1} in which each of the arrays A1 .. A`levels`
// holds `references` references to the next, and the last is empty: with one reference a chain
// `levels` deep, with more a shared graph that expands to references^levels values.
std::string binaryArrayChain(int levels, int references);

// A binary property list {"enable": true, "deep": [...]} whose array holds `count` integers,
// each an object of its own, with references and offsets `width` bytes wide.
std::string binaryIntegerArray(std::uint64_t count, int width);

// An XML property list {"enable": true, "deep": ...} with `levels` arrays, or dictionaries under
// the key "k", one in another.
std::string xmlNesting(int levels, bool dictionaries);

// Runs tests/peer/plistlib_peer.py with `arguments` and `input` on its standard input, in
// `folder`; its exit status and what it printed.
std::pair<int, std::string> askPlistPeer(const std::string& arguments, const std::string& input,
                                         const std::filesystem::path& folder);

std::string quotedPath(const std::filesystem::path& path);

}  // namespace testing_support
