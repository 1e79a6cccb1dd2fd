#include "tools/sim/DeviceRoot.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "device/system/FileSystem.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkerFolder = "/.ferrowick";
constexpr const char* kMarker = "/.ferrowick/device-root";

// The room a memory file system must have left to take a temporary root: far more than a root
// holds (about 1 MB), so that parallel devices, and whatever else the machine keeps there, never
// fill a small one (a container's is often 64 MB).
constexpr unsigned long long kMemoryRootRoom = 1ull << 30;
constexpr const char* kMemoryFolder = "/dev/shm";

// Where temporary roots are made: the folder TMPDIR names when it is set; else in memory, when
// the machine's shared-memory file system has room and runs libraries, since laying and removing
// a root's files on a disk costs a boot-only run more than the device's whole start; else the
// temporary folder.
fs::path temporaryParent() {
    const char* chosen = std::getenv("TMPDIR");
    if (chosen != nullptr && *chosen != '\0') return fs::temp_directory_path();
    struct statvfs memory {};
    if (statvfs(kMemoryFolder, &memory) == 0 && (memory.f_flag & (ST_RDONLY | ST_NOEXEC)) == 0 &&
        access(kMemoryFolder, W_OK | X_OK) == 0 &&
        static_cast<unsigned long long>(memory.f_bavail) * memory.f_frsize >= kMemoryRootRoom)
        return kMemoryFolder;
    return fs::temp_directory_path();
}

constexpr std::string_view kTemporaryPrefix = "ferrowick-root-";

// Removes the temporary root at `path` when its owner has gone: it is ours, a device root (the
// marker is written under the lock, so a root still being made has none), and nobody holds its
// lock. A running device's root is locked by its process, and left alone.
void sweepIfAbandoned(const fs::path& path) {
    device::OpenFile folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder || fstat(folder.fd(), &info) != 0 || info.st_uid != getuid() ||
        flock(folder.fd(), LOCK_EX | LOCK_NB) != 0)
        return;
    device::FileSystem files;
    files.setRoot(path, folder.fd());
    if (!files.exists(kMarker)) return;
    try {
        files.removeAll("/");
    } catch (const device::RootFault&) {
        return;  // what cannot be removed stays, for the next start to try again
    }
    ::rmdir(path.c_str());
}

// The temporary roots that commands ended by SIGKILL (or a crash) left behind.
void sweepAbandonedRoots(const fs::path& parent) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, error)) {
        if (entry.path().filename().string().starts_with(kTemporaryPrefix))
            sweepIfAbandoned(entry.path());
    }
}

fs::path makeTemporaryFolder() {
    const fs::path parent = temporaryParent();
    sweepAbandonedRoots(parent);
    std::string pattern = (parent / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw device::RootFault("cannot make a temporary device root: " +
                                std::string(std::strerror(errno)));
    }
    return pattern;
}

bool isAtOrAbove(const fs::path& folder, const fs::path& inside) {
    auto [end, unused] = std::mismatch(folder.begin(), folder.end(), inside.begin(), inside.end());
    return end == folder.end();
}

// Where the open folder really is, every link on the way resolved: what the checks judge.
fs::path resolvedPath(int folder, const fs::path& given) {
    std::error_code error;
    fs::path resolved = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), error);
    if (error)
        throw RootRefused("cannot use " + given.string() +
                          " as the device root: " + error.message());
    return resolved;
}

// Refuses the folders that could never be a device root, whatever they hold.
void refuseSystemFolders(const fs::path& resolved, const fs::path& given) {
    if (resolved == resolved.root_path())
        throw RootRefused("the device root cannot be " + resolved.string());
    std::error_code error;
    const char* home = std::getenv("HOME");
    const fs::path homeFolder = home ? fs::weakly_canonical(home, error) : fs::path();
    if (!homeFolder.empty() && !error && isAtOrAbove(resolved, homeFolder))
        throw RootRefused("the device root cannot be " + given.string() +
                          ": it holds your home folder " + homeFolder.string());
}

// A folder that cannot be made because the machine will not write there is a fault of the
// machine; one that cannot be made because of what the path names is a bad argument.
bool isMachineFault(int error) {
    return error == EROFS || error == EACCES || error == EPERM || error == ENOSPC ||
           error == EDQUOT || error == EIO;
}

}  // namespace

DeviceRoot::DeviceRoot(const std::optional<fs::path>& kept) : temporary_(!kept) {
    if (temporary_) {
        path_ = makeTemporaryFolder();
    } else {
        path_ = fs::absolute(*kept).lexically_normal();
        std::error_code error;
        fs::create_directories(path_, error);
        if (error && isMachineFault(error.value()))
            throw device::RootFault("cannot make the device root " + kept->string() + ": " +
                                    error.message());
        if (error)
            throw RootRefused("cannot use " + kept->string() +
                              " as the device root: " + error.message());
    }
    try {
        hold();
    } catch (...) {
        release();
        throw;
    }
}

void DeviceRoot::hold() {
    folder_ = device::OpenFile(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_)
        throw RootRefused("cannot use " + path_.string() + " as the device root: " +
                          (errno == ENOTDIR ? "it is no folder" : std::strerror(errno)));
    refuseSystemFolders(resolvedPath(folder_.fd(), path_), path_);
    if (flock(folder_.fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw device::RootFault("the device root " + path_.string() + " is in use");
        throw device::RootFault("cannot lock the device root " + path_.string() + ": " +
                                std::strerror(errno));
    }
    files_.setRoot(path_, folder_.fd());
    if (!files_.exists(kMarker)) {
        if (!files_.list("/").empty()) {
            throw RootRefused(path_.string() + " is no device root: it holds files and no marker " +
                              (path_ / ".ferrowick/device-root").string() +
                              " (give a new or empty folder)");
        }
        if (!files_.makeFolder(kMarkerFolder) ||
            !files_.writeAtomically(kMarker, "A Ferrowick device root.\n")) {
            throw device::RootFault("cannot write the device root " + path_.string() + ": " +
                                    std::strerror(errno));
        }
    }
    files_.removeStaleTemporaries();
}

DeviceRoot::~DeviceRoot() {
    release();
}

void DeviceRoot::release() {
    if (temporary_) {
        // Emptied through the descriptor; the folder itself goes by name, which removes no link
        // and no folder that holds anything.
        try {
            if (folder_) files_.removeAll("/");
        } catch (const device::RootFault& fault) {
            std::cerr << "ferrowick-sim: the temporary device root stays: " << fault.what() << '\n';
        }
        ::rmdir(path_.c_str());
    }
    folder_ = device::OpenFile();
}

}  // namespace sim
