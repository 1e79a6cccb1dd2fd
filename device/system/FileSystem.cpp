#include "device/system/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace device {
namespace fs = std::filesystem;

FileSystem& fileSystem() {
    static FileSystem instance;
    return instance;
}

void FileSystem::setRoot(const fs::path& root) {
    fs::create_directories(root);
    root_ = fs::canonical(root);
}

std::optional<fs::path> FileSystem::hostPath(std::string_view devicePath) const {
    if (root_.empty() || devicePath.empty() || devicePath.front() != '/') return std::nullopt;
    fs::path inside = fs::path(devicePath).relative_path().lexically_normal();
    if (!inside.empty() && *inside.begin() == "..") return std::nullopt;
    fs::path mapped = root_ / inside;
    // A link inside the root must not lead out of it either.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(mapped, error);
    if (error) return std::nullopt;
    auto [rootEnd, unused] =
        std::mismatch(root_.begin(), root_.end(), resolved.begin(), resolved.end());
    if (rootEnd != root_.end()) return std::nullopt;
    return mapped;
}

std::optional<std::string> FileSystem::read(std::string_view devicePath, std::size_t maxBytes) {
    ++reads_[std::string(devicePath)];
    std::optional<fs::path> path = hostPath(devicePath);
    std::error_code error;
    if (!path || !fs::is_regular_file(*path, error)) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > maxBytes - bytes.size()) return std::nullopt;
        bytes.append(chunk, got);
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool FileSystem::writeAtomically(std::string_view devicePath, std::string_view bytes) {
    std::optional<fs::path> path = hostPath(devicePath);
    return path && replaceFileAtomically(*path, bytes);
}

bool replaceFileAtomically(const fs::path& target, std::string_view bytes) {
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool written = true;
    for (std::size_t done = 0; written && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    written = written && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (written && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

bool FileSystem::exists(std::string_view devicePath) const {
    std::optional<fs::path> path = hostPath(devicePath);
    std::error_code error;
    return path && fs::exists(*path, error);
}

bool FileSystem::remove(std::string_view devicePath) {
    std::optional<fs::path> path = hostPath(devicePath);
    std::error_code error;
    return path && fs::remove(*path, error);
}

bool FileSystem::makeFolder(std::string_view devicePath) {
    std::optional<fs::path> path = hostPath(devicePath);
    std::error_code error;
    return path && (fs::create_directories(*path, error) || fs::is_directory(*path, error));
}

long FileSystem::readCount(std::string_view devicePath) const {
    auto found = reads_.find(devicePath);
    return found == reads_.end() ? 0 : found->second;
}

}  // namespace device
