#include "device/system/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace device {
namespace fs = std::filesystem;

namespace {

// Cleared once the kernel answers that it has no openat2: resolution is stepwise from then on.
std::atomic<bool> kernelConfines{true};

// Folders deeper than this below the root are not searched for stale temporaries.
constexpr int kTemporarySearchDepth = 16;
// What sets a temporary file of the layer apart from any file a user names.
constexpr std::string_view kTemporaryMark = ".ferrowick-new-";
constexpr std::size_t kTemporaryLetters = 6;

std::vector<std::string> componentsOf(const std::string& relative) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= relative.size();) {
        std::size_t slash = std::min(relative.find('/', at), relative.size());
        if (slash > at) parts.push_back(relative.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

bool writeAll(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything up to the end, or nullopt when there is more than `maxBytes`.
std::optional<std::string> readAll(int fd, std::size_t maxBytes) {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string temporaryName(const std::string& name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::string temporary = "." + name + std::string(kTemporaryMark);
    for (std::size_t i = 0; i < kTemporaryLetters; ++i)
        temporary += letters[random() % (sizeof letters - 1)];
    return temporary;
}

// ".NAME.ferrowick-new-XXXXXX", as temporaryName makes them.
bool isTemporaryName(std::string_view name) {
    const std::size_t tail = kTemporaryMark.size() + kTemporaryLetters;
    if (name.size() < tail + 2 || name.front() != '.') return false;
    const std::string_view ending = name.substr(name.size() - tail);
    return ending.starts_with(kTemporaryMark) &&
           std::all_of(ending.begin() + static_cast<long>(kTemporaryMark.size()), ending.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

FolderEntry::Kind kindAt(int folder, const char* name) {
    struct stat info {};
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return FolderEntry::Kind::other;
    if (S_ISREG(info.st_mode)) return FolderEntry::Kind::file;
    if (S_ISDIR(info.st_mode)) return FolderEntry::Kind::folder;
    return FolderEntry::Kind::other;
}

std::vector<FolderEntry> entriesOf(OpenFile folder) {
    std::vector<FolderEntry> entries;
    if (!folder) return entries;
    DIR* stream = fdopendir(folder.fd());
    if (stream == nullptr) return entries;
    folder.release();
    while (const dirent* entry = readdir(stream)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, kindAt(dirfd(stream), entry->d_name)});
    }
    closedir(stream);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

[[noreturn]] void cannotRemove(const std::string& shown, const std::string& why) {
    throw RootFault("cannot remove " + shown + ": " + why);
}

// The folder `name` of the open folder `parent`, opened for emptying: not through a link, and
// not when it is another file system's mount.
OpenFile folderToEmpty(int parent, const std::string& name, const std::string& shown) {
    OpenFile folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat above {
    }, below{};
    if (!folder || fstat(parent, &above) != 0 || fstat(folder.fd(), &below) != 0)
        cannotRemove(shown, std::strerror(errno));
    if (above.st_dev != below.st_dev) cannotRemove(shown, "it is another file system's mount");
    return folder;
}

// Unlinks the entry `name` of `parent` when it is no folder; false when it is one.
bool unlinkUnlessFolder(int parent, const std::string& name, const std::string& shown) {
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) cannotRemove(shown, std::strerror(errno));
    return false;
}

// Removes the entry `name` of the open folder `parent`, a folder's content first; a link goes
// as a link, and no mount point is entered. The folders on the way down are kept on a list, not
// on the stack, so that a deep tree cannot exhaust the stack.
void removeEntry(int parent, const std::string& name, const std::string& shown) {
    if (unlinkUnlessFolder(parent, name, shown)) return;
    struct Level {
        OpenFile folder;
        std::string name, shown;
        std::vector<FolderEntry> left;
    };
    std::vector<Level> levels;
    const auto enter = [&](int above, const std::string& entry, const std::string& path) {
        OpenFile folder = folderToEmpty(above, entry, path);
        std::vector<FolderEntry> left = entriesOf(OpenFile(::dup(folder.fd())));
        levels.push_back({std::move(folder), entry, path, std::move(left)});
    };
    enter(parent, name, shown);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.left.empty()) {
            const int above = levels.size() > 1 ? levels[levels.size() - 2].folder.fd() : parent;
            const Level done = std::move(level);
            levels.pop_back();
            if (::unlinkat(above, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                cannotRemove(done.shown, std::strerror(errno));
            continue;
        }
        const std::string entry = std::move(level.left.back().name);
        level.left.pop_back();
        const std::string path = level.shown + "/" + entry;
        if (!unlinkUnlessFolder(level.folder.fd(), entry, path))
            enter(level.folder.fd(), entry, path);
    }
}

}  // namespace

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int OpenFile::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// A device path split into the folder that holds it and its own name, both relative to the
// root: "/a/b/c" is "a/b" and "c"; "/" is "." and "".
struct FileSystem::Location {
    std::string folder;
    std::string name;
    std::string relative() const { return name.empty() ? folder : folder + "/" + name; }
};

FileSystem& fileSystem() {
    static FileSystem instance;
    return instance;
}

void FileSystem::setRoot(const fs::path& root, int folder) {
    fs::path absolute = fs::absolute(root).lexically_normal();
    if (absolute.has_parent_path() && absolute.filename().empty())
        absolute = absolute.parent_path();
    OpenFile opened;
    if (folder >= 0) {
        opened = OpenFile(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    } else {
        if (::mkdir(absolute.c_str(), 0755) != 0 && errno != EEXIST)
            throw RootFault("cannot make the folder " + absolute.string() + ": " +
                            std::strerror(errno));
        opened = OpenFile(::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!opened)
        throw RootFault("cannot open the folder " + absolute.string() + ": " +
                        std::strerror(errno));
    rootFolder_ = std::move(opened);
    root_ = absolute;
    reads_.clear();
    peeks_.clear();
}

std::optional<FileSystem::Location> FileSystem::locate(std::string_view devicePath) const {
    if (!rootFolder_ || devicePath.empty() || devicePath.front() != '/') return std::nullopt;
    fs::path inside = fs::path(devicePath).relative_path().lexically_normal();
    if (!inside.empty() && *inside.begin() == "..") return std::nullopt;
    std::string relative = inside.string();
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    if (relative.empty() || relative == ".") return Location{".", ""};
    std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) return Location{".", relative};
    return Location{relative.substr(0, slash), relative.substr(slash + 1)};
}

std::optional<fs::path> FileSystem::hostPath(std::string_view devicePath) const {
    std::optional<Location> location = locate(devicePath);
    if (!location) return std::nullopt;
    return (root_ / location->relative()).lexically_normal();
}

OpenFile FileSystem::openBeneath(const std::string& relative, int flags) const {
    flags |= O_CLOEXEC | O_NOFOLLOW;
    if (!stepwise_ && kernelConfines) {
        open_how how{};
        how.flags = static_cast<unsigned long long>(flags);
        how.resolve =
            RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
        long fd = syscall(SYS_openat2, rootFolder_.fd(), relative.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return OpenFile(static_cast<int>(fd));
        kernelConfines = false;
    }
    return openStepwise(relative, flags);
}

// The opened entry, or none (EXDEV) when it is a folder of another file system than the root's:
// a mount point below the root leads out of it.
OpenFile FileSystem::onRootDevice(OpenFile opened) const {
    struct stat rootInfo {
    }, info{};
    if (opened && (fstat(rootFolder_.fd(), &rootInfo) != 0 || fstat(opened.fd(), &info) != 0 ||
                   (S_ISDIR(info.st_mode) && info.st_dev != rootInfo.st_dev))) {
        errno = EXDEV;
        return OpenFile();
    }
    return opened;
}

// One step at a time: every folder on the way is opened without following a link and must lie
// on the root's own file system, and ".." never appears (locate removed it).
OpenFile FileSystem::openStepwise(const std::string& relative, int flags) const {
    std::vector<std::string> parts = componentsOf(relative);
    std::erase(parts, ".");
    if (parts.empty()) return OpenFile(::openat(rootFolder_.fd(), ".", flags));
    OpenFile folder(::openat(rootFolder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; folder && i + 1 < parts.size(); ++i) {
        folder = onRootDevice(OpenFile(::openat(folder.fd(), parts[i].c_str(),
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)));
    }
    if (!folder) return folder;
    return onRootDevice(OpenFile(::openat(folder.fd(), parts.back().c_str(), flags)));
}

OpenFile FileSystem::openFolderOf(const Location& location) const {
    return openBeneath(location.folder, O_RDONLY | O_DIRECTORY);
}

OpenFile FileSystem::open(std::string_view devicePath) const {
    std::optional<Location> location = locate(devicePath);
    if (!location || location->name.empty()) return OpenFile();
    // O_NONBLOCK: a FIFO placed where a file is expected must not stall the device.
    OpenFile file = openBeneath(location->relative(), O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!file || fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return OpenFile();
    return file;
}

std::optional<std::string> FileSystem::peek(std::string_view devicePath,
                                            std::size_t maxBytes) const {
    ++peeks_[std::string(devicePath)];
    OpenFile file = open(devicePath);
    if (!file) return std::nullopt;
    return readAll(file.fd(), maxBytes);
}

std::optional<std::string> FileSystem::read(std::string_view devicePath, std::size_t maxBytes) {
    ++reads_[std::string(devicePath)];
    OpenFile file = open(devicePath);
    if (!file) return std::nullopt;
    return readAll(file.fd(), maxBytes);
}

void FileSystem::noteWriteFailure(std::string_view devicePath, std::string reason) {
    if (!writeFailure_) writeFailure_ = WriteFailure{std::string(devicePath), std::move(reason)};
}

std::optional<WriteFailure> FileSystem::takeWriteFailure() {
    return std::exchange(writeFailure_, std::nullopt);
}

bool FileSystem::writeAtomically(std::string_view devicePath, std::string_view bytes) {
    const bool written = replaceFile(devicePath, bytes);
    if (!written) {
        const int error = errno;
        noteWriteFailure(devicePath, std::strerror(error));
        errno = error;
    }
    return written;
}

bool FileSystem::replaceFile(std::string_view devicePath, std::string_view bytes) {
    std::optional<Location> location = locate(devicePath);
    if (!location || location->name.empty()) {
        errno = EINVAL;
        return false;
    }
    OpenFile folder = openFolderOf(*location);
    if (!folder) return false;
    std::string temporary;
    OpenFile file;
    for (int attempt = 0; !file && attempt < 100; ++attempt) {
        temporary = temporaryName(location->name);
        file = OpenFile(::openat(folder.fd(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file && errno != EEXIST) return false;
    }
    bool written = file && writeAll(file.fd(), bytes) && fchmod(file.fd(), 0644) == 0 &&
                   (!durable_ || fsync(file.fd()) == 0);
    written = ::close(file.release()) == 0 && written;
    if (written &&
        ::renameat(folder.fd(), temporary.c_str(), folder.fd(), location->name.c_str()) == 0) {
        return !durable_ || fsync(folder.fd()) == 0;
    }
    int error = errno;
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    errno = error;
    return false;
}

bool FileSystem::exists(std::string_view devicePath) const {
    std::optional<Location> location = locate(devicePath);
    if (!location) return false;
    // O_PATH with O_NOFOLLOW opens a link itself, and a link is no file of the device.
    OpenFile found = openBeneath(location->relative(), O_PATH);
    struct stat info {};
    return found && fstat(found.fd(), &info) == 0 && !S_ISLNK(info.st_mode);
}

std::optional<FolderEntry::Kind> FileSystem::kindOf(std::string_view devicePath) const {
    std::optional<Location> location = locate(devicePath);
    if (!location) return std::nullopt;
    OpenFile found = openBeneath(location->relative(), O_PATH);
    if (!found) {
        if (errno == ENOENT) return std::nullopt;
        return FolderEntry::Kind::other;  // a link on the way, or another file system
    }
    struct stat info {};
    if (fstat(found.fd(), &info) != 0) return FolderEntry::Kind::other;
    if (S_ISREG(info.st_mode)) return FolderEntry::Kind::file;
    if (S_ISDIR(info.st_mode)) return FolderEntry::Kind::folder;
    return FolderEntry::Kind::other;
}

bool FileSystem::move(std::string_view from, std::string_view to) {
    std::optional<Location> source = locate(from), target = locate(to);
    if (!source || !target || source->name.empty() || target->name.empty()) {
        errno = EINVAL;
        return false;
    }
    OpenFile sourceFolder = openFolderOf(*source), targetFolder = openFolderOf(*target);
    if (!sourceFolder || !targetFolder ||
        ::renameat(sourceFolder.fd(), source->name.c_str(), targetFolder.fd(),
                   target->name.c_str()) != 0)
        return false;
    return !durable_ || fsync(targetFolder.fd()) == 0;
}

bool FileSystem::remove(std::string_view devicePath) {
    std::optional<Location> location = locate(devicePath);
    if (!location || location->name.empty()) return false;
    OpenFile folder = openFolderOf(*location);
    if (!folder) return false;
    const char* name = location->name.c_str();
    if (::unlinkat(folder.fd(), name, 0) == 0) return true;
    return (errno == EISDIR || errno == EPERM) && ::unlinkat(folder.fd(), name, AT_REMOVEDIR) == 0;
}

bool FileSystem::makeFolder(std::string_view devicePath) {
    std::optional<Location> location = locate(devicePath);
    if (!location) return false;
    // mkdirat never follows a link, and each folder is then opened without following one nor
    // entering another file system.
    OpenFile folder(::openat(rootFolder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& part : componentsOf(location->relative())) {
        if (!folder) return false;
        if (part == ".") continue;
        if (::mkdirat(folder.fd(), part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        folder = onRootDevice(OpenFile(
            ::openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
    }
    return static_cast<bool>(folder);
}

std::vector<FolderEntry> FileSystem::list(std::string_view devicePath) const {
    std::optional<Location> location = locate(devicePath);
    if (!location) return {};
    return entriesOf(openBeneath(location->relative(), O_RDONLY | O_DIRECTORY));
}

void FileSystem::removeAll(std::string_view devicePath) {
    std::optional<Location> location = locate(devicePath);
    if (!location) throw RootFault("cannot remove " + std::string(devicePath) + ": no device path");
    const std::string shown = hostPath(devicePath)->string();
    OpenFile folder = openFolderOf(*location);
    if (!folder) cannotRemove(shown, std::strerror(errno));
    if (!location->name.empty()) return removeEntry(folder.fd(), location->name, shown);
    for (const FolderEntry& entry : entriesOf(OpenFile(::dup(folder.fd()))))
        removeEntry(folder.fd(), entry.name, shown + "/" + entry.name);
}

int FileSystem::removeStaleTemporaries() {
    int removed = 0;
    std::vector<std::pair<std::string, int>> folders = {{"/", 0}};
    while (!folders.empty()) {
        auto [folder, depth] = folders.back();
        folders.pop_back();
        OpenFile opened = openBeneath(locate(folder)->relative(), O_RDONLY | O_DIRECTORY);
        for (const FolderEntry& entry : entriesOf(std::move(opened))) {
            std::string path = (folder == "/" ? "" : folder) + "/" + entry.name;
            if (entry.kind == FolderEntry::Kind::folder && depth < kTemporarySearchDepth) {
                folders.emplace_back(path, depth + 1);
            } else if (entry.kind == FolderEntry::Kind::file && isTemporaryName(entry.name) &&
                       remove(path)) {
                ++removed;
            }
        }
    }
    return removed;
}

namespace {

long countOf(const std::map<std::string, long, std::less<>>& counts, std::string_view devicePath) {
    auto found = counts.find(devicePath);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace

long FileSystem::readCount(std::string_view devicePath) const {
    return countOf(reads_, devicePath);
}

long FileSystem::peekCount(std::string_view devicePath) const {
    return countOf(peeks_, devicePath);
}

}  // namespace device
