#include "tools/sim/DeviceRoot.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {
namespace fs = std::filesystem;

namespace {
fs::path makeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "ferrowick-root-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary device root: " +
                                 std::string(std::strerror(errno)));
    }
    return pattern;
}
}  // namespace

DeviceRoot::DeviceRoot(const std::optional<fs::path>& kept) : temporary_(!kept) {
    if (temporary_) {
        path_ = makeTemporaryFolder();
        return;
    }
    std::error_code error;
    fs::create_directories(*kept, error);
    if (error || !fs::is_directory(*kept)) {
        throw std::runtime_error("cannot use " + kept->string() + " as the device root: " +
                                 (error ? error.message() : "it is no folder"));
    }
    path_ = fs::absolute(*kept);
}

DeviceRoot::~DeviceRoot() {
    if (!temporary_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace sim
