#include "tools/sim/booted/EraseRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

namespace {

// Deeper folders than this are no device's own; they are left and reported.
constexpr int kMaxDepth = 128;

[[noreturn]] void failed(const std::string& what) {
    throw std::runtime_error("cannot erase " + what + ": " + std::strerror(errno));
}

// Removes the entry `name` of the open folder `parent`, a folder's content first.
void removeEntry(int parent, const std::string& name, const std::string& shown, int depth) {
    if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return;
    if (errno != EISDIR && errno != EPERM) failed(shown);
    if (depth >= kMaxDepth) throw std::runtime_error("cannot erase " + shown + ": too deep");
    const int folder =
        openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) failed(shown);
    DIR* listing = fdopendir(folder);
    if (listing == nullptr) {
        close(folder);
        failed(shown);
    }
    std::vector<std::string> entries;
    while (dirent* entry = readdir(listing)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") entries.push_back(child);
    }
    try {
        for (const std::string& child : entries)
            removeEntry(dirfd(listing), child, shown + "/" + child, depth + 1);
    } catch (...) {
        closedir(listing);
        throw;
    }
    closedir(listing);
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) failed(shown);
}

}  // namespace

void eraseRoot(const std::filesystem::path& root) {
    const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) failed(root.string());
    try {
        removeEntry(folder, "var", root.string() + "/var", 0);
    } catch (...) {
        close(folder);
        throw;
    }
    close(folder);
}

}  // namespace sim
