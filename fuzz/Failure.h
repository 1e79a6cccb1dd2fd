// How a fuzz target reports a broken expectation: a message, then abort, so that libFuzzer keeps
// the input as a crash.
#pragma once

#include <string>

namespace fuzz {

[[noreturn]] void fail(const std::string& what);

}  // namespace fuzz
