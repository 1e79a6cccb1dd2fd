#include "tests/support/HostFiles.h"

#include <fstream>
#include <sstream>

namespace testing_support {

std::string fileContents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testing_support
