// The device's file system: every absolute device path lives under the device root, a folder on
// this machine. No mapped path can leave the root. Reads are counted per device path.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace device {

class FileSystem {
  public:
    void setRoot(const std::filesystem::path& root);
    const std::filesystem::path& root() const { return root_; }

    // The host path of a device path; nullopt for a relative path or one that leaves the root.
    std::optional<std::filesystem::path> hostPath(std::string_view devicePath) const;

    // The whole content of a regular file, or nullopt when it is absent, unreadable or longer
    // than `maxBytes` (which is never read in full).
    std::optional<std::string> read(std::string_view devicePath,
                                    std::size_t maxBytes = std::string::npos);
    // Writes a temporary file beside the target and renames it over the target.
    bool writeAtomically(std::string_view devicePath, std::string_view bytes);
    bool exists(std::string_view devicePath) const;
    bool remove(std::string_view devicePath);
    bool makeFolder(std::string_view devicePath);

    long readCount(std::string_view devicePath) const;

  private:
    std::filesystem::path root_;
    std::map<std::string, long, std::less<>> reads_;
};

FileSystem& fileSystem();

// Writes `bytes` to `target` through a temporary file in the same folder and a rename, so that
// a reader sees the old content or the new one, never a part.
bool replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace device
