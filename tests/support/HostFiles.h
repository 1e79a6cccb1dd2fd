// Files of this machine, outside any device, as the tests read them.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The whole content of a file of this machine; empty when it cannot be read.
std::string fileContents(const std::filesystem::path& file);

}  // namespace testing_support
