// The device's file system: every absolute device path lives under the device root, a folder on
// this machine, and no access can leave it. Paths resolve below an open descriptor of the root
// and follow no link nor cross a mount point (the kernel's openat2 confinement where it has it,
// else one step at a time with O_NOFOLLOW), so a link, a bind mount or a rename racing an access
// cannot lead out. Files are replaced
// (a temporary file, then a rename in the same folder) and never written through, so a hard
// link to a file elsewhere cannot carry a write out either. Reads are counted per device path.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace device {

// A device root that cannot serve the device: a folder on the way that is a link or missing, a
// file that cannot be written. The simulator reports it as an environment fault.
class RootFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An open file descriptor, closed when it goes.
class OpenFile {
  public:
    explicit OpenFile(int fd = -1) : fd_(fd) {}
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();

  private:
    int fd_;
};

// A write of the device that did not happen: the device path and why, as the system said it or
// as the writer refused it.
struct WriteFailure {
    std::string devicePath;
    std::string reason;
};

struct FolderEntry {
    enum class Kind { file, folder, other };  // other: a link, a device, a socket
    std::string name;
    Kind kind;
};

class FileSystem {
  public:
    // Opens the root, making its last folder when it is missing (never its parents).
    // Throws RootFault when it cannot. Given `folder`, an open descriptor of a root that was
    // checked already, the layer takes a copy of it and never opens `root` by name: `root`
    // then only names it in messages.
    void setRoot(const std::filesystem::path& root, int folder = -1);
    const std::filesystem::path& root() const { return root_; }
    // A durable file system flushes every replaced file and its folder to the disk before it
    // answers; a kept root wants that, a temporary one does not need it.
    void setDurable(bool durable) { durable_ = durable; }
    // Resolution one step at a time even where the kernel confines it; for tests of that road.
    void setStepwiseResolution(bool stepwise) { stepwise_ = stepwise; }

    // Where a device path lies on this machine, for messages; nullopt for a relative path or
    // one that leaves the root by "..". The layer itself never opens a file by this name.
    std::optional<std::filesystem::path> hostPath(std::string_view devicePath) const;

    // The whole content of a regular file, or nullopt when it is absent, unreadable or longer
    // than `maxBytes` (which is never read in full); counted.
    std::optional<std::string> read(std::string_view devicePath,
                                    std::size_t maxBytes = std::string::npos);
    // The same, for programs other than SpringBoard: counted apart.
    std::optional<std::string> peek(std::string_view devicePath,
                                    std::size_t maxBytes = std::string::npos) const;
    // Writes a temporary file beside the target and renames it over the target. A failure is
    // noted, with the system's reason.
    bool writeAtomically(std::string_view devicePath, std::string_view bytes);
    // Notes a write that its writer refused. The first failure noted is kept until it is taken,
    // so that whoever asked for the writes can tell that one failed, and why.
    void noteWriteFailure(std::string_view devicePath, std::string reason);
    std::optional<WriteFailure> takeWriteFailure();
    bool exists(std::string_view devicePath) const;
    // What lies at the path: nothing when it is absent, `other` for a link (there or on the way)
    // and for what is no file or folder.
    std::optional<FolderEntry::Kind> kindOf(std::string_view devicePath) const;
    // Renames a file or folder of the root over another path of the root.
    bool move(std::string_view from, std::string_view to);
    // Removes a file, or a folder when it is empty.
    bool remove(std::string_view devicePath);
    // Makes the folder and those on its way that are missing; false when one is no folder.
    bool makeFolder(std::string_view devicePath);
    // The folder's entries by name; empty when it is no folder.
    std::vector<FolderEntry> list(std::string_view devicePath) const;
    // The regular file opened for reading; an empty OpenFile when it is absent or no file.
    OpenFile open(std::string_view devicePath) const;

    // Removes a file or a folder with all it holds, links as links; "/" empties the root.
    // Throws RootFault naming what could not be removed. The walk holds one descriptor per level
    // and no stack frame, so a tree goes as deep as the process may open folders.
    void removeAll(std::string_view devicePath);

    // Removes the temporary files that writers killed mid-write left behind
    // (".NAME.ferrowick-new-XXXXXX" beside NAME), in every folder of the root; answers how
    // many. Only for a root that no other process writes.
    int removeStaleTemporaries();

    // How often SpringBoard (read) and the other programs (peek) read a file.
    long readCount(std::string_view devicePath) const;
    long peekCount(std::string_view devicePath) const;

  private:
    struct Location;
    std::optional<Location> locate(std::string_view devicePath) const;
    OpenFile openBeneath(const std::string& relative, int flags) const;
    OpenFile openStepwise(const std::string& relative, int flags) const;
    OpenFile onRootDevice(OpenFile opened) const;
    OpenFile openFolderOf(const Location& location) const;
    bool replaceFile(std::string_view devicePath, std::string_view bytes);

    std::filesystem::path root_;
    OpenFile rootFolder_;
    bool durable_ = false;
    bool stepwise_ = false;
    std::map<std::string, long, std::less<>> reads_;
    mutable std::map<std::string, long, std::less<>> peeks_;
    std::optional<WriteFailure> writeFailure_;
};

FileSystem& fileSystem();

}  // namespace device
