// `erase`: the device's own data goes (everything under <root>/var: the settings file, the
// organiser's files), and what the installer lays into the root stays. Nothing is followed
// out of the root: links are removed as links.
#pragma once

#include <filesystem>

namespace sim {

// Throws std::runtime_error naming what could not be removed.
void eraseRoot(const std::filesystem::path& root);

}  // namespace sim
