#include "tools/sim/booted/LastDevice.h"

#include <cstdlib>
#include <fstream>

namespace sim {
namespace fs = std::filesystem;

fs::path lastDeviceFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    fs::path folder = state && *state ? fs::path(state)
                      : home && *home ? fs::path(home) / ".local" / "state"
                                      : fs::temp_directory_path();
    return folder / "ferrowick-sim" / "last-device";
}

void rememberLastDevice(const std::string& address) {
    const fs::path file = lastDeviceFile();
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    const fs::path written = file.string() + ".new";
    std::ofstream(written) << address << '\n';
    fs::rename(written, file, ignored);
}

void forgetLastDevice(const std::string& address) {
    if (lastDevice() != address) return;
    std::error_code ignored;
    fs::remove(lastDeviceFile(), ignored);
}

std::optional<std::string> lastDevice() {
    std::ifstream file(lastDeviceFile());
    std::string address;
    if (!std::getline(file, address) || address.empty()) return std::nullopt;
    return address;
}

}  // namespace sim
