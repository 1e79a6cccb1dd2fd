#include "device/system/LibraryOpening.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "device/profile/Profile.h"
#include "device/system/EmulatedCode.h"
#include "device/system/FileSystem.h"
#include "device/system/SpringBoardCrash.h"

namespace device {

namespace {

struct OpenedLibrary {
    OpenFile file;
    std::string loaderName;  // "/proc/self/fd/N"
    std::string devicePath;
};

// The loader knows a library by the name it was opened under: each descriptor stays open for
// the life of the process, so that no later library is given the same name.
std::vector<OpenedLibrary>& openedLibraries() {
    static std::vector<OpenedLibrary> opened;
    return opened;
}

// No library of the build is near this; a larger file in the root is none of them.
constexpr std::size_t kMaxLibraryBytes = 64 << 20;

bool isMachO(std::string_view bytes) {
    constexpr std::array<std::uint32_t, 6> kMagics = {0xfeedface, 0xcefaedfe, 0xfeedfacf,
                                                      0xcffaedfe, 0xcafebabe, 0xbebafeca};
    if (bytes.size() < 4) return false;
    std::uint32_t magic = 0;
    for (int i = 0; i < 4; ++i) magic = magic << 8 | static_cast<unsigned char>(bytes[i]);
    return std::find(kMagics.begin(), kMagics.end(), magic) != kMagics.end();
}

// The whole file, read from its start without moving its offset; nothing when it is larger than
// any library of the build.
std::optional<std::string> contentOf(int fd) {
    std::string bytes;
    std::array<char, 1 << 16> block{};
    for (;;) {
        const ssize_t got = ::pread(fd, block.data(), block.size(), off_t(bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || bytes.size() + std::size_t(got) > kMaxLibraryBytes) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(block.data(), std::size_t(got));
    }
}

// Whether `bytes` are those of one of the build's own shared objects, as its installer lays them.
bool isTheBuildsOwn(std::string_view bytes) {
    const Artifacts& built = profile().artifacts;
    for (const auto& path : {built.extensionLibrary, built.switchExecutable}) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) != bytes.size()) continue;
        std::ifstream in(path, std::ios::binary);
        if (in && std::string(std::istreambuf_iterator<char>(in), {}) == bytes) return true;
    }
    return false;
}

// A device of the Linux build runs native code, so it loads only the build's own shared objects:
// the file's bytes, read through the descriptor that the loader then opens, are compared with
// the build's files.
std::optional<std::string> openNativeLibrary(std::string_view devicePath) {
    OpenFile file = fileSystem().open(devicePath);
    if (!file) return "no regular file below the device root";
    const std::optional<std::string> bytes = contentOf(file.fd());
    if (!bytes) return "too large, or unreadable, for a library of this build";
    if (isMachO(*bytes)) return "a Mach-O library: boot with --build phone";
    if (!isTheBuildsOwn(*bytes))
        return "not a library of this build: the Linux build loads only the shared objects that "
               "its installer lays";
    std::string name = "/proc/self/fd/" + std::to_string(file.fd());
    // Known before it opens, so that a crash of its initialisers is seen as its own.
    openedLibraries().push_back({std::move(file), name, std::string(devicePath)});
    if (dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        openedLibraries().pop_back();
        return std::string(dlerror());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> openLibrary(std::string_view devicePath, int phoneMode) {
    if (const EmulatedCode* emulated = emulatedCode())
        return emulated->loadImage(devicePath, phoneMode);
    return openNativeLibrary(devicePath);
}

std::string_view libraryDevicePath(std::string_view loaderName) {
    for (const OpenedLibrary& library : openedLibraries()) {
        if (library.loaderName == loaderName) return library.devicePath;
    }
    return loaderName;
}

// Read from the return addresses of the stack: the crash has not unwound yet when it is made.
bool loadedCodeOnStack() {
    constexpr int kDeepest = 128;
    void* frames[kDeepest];
    const int count = backtrace(frames, kDeepest);
    const EmulatedCode* emulated = emulatedCode();
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
        if (emulated != nullptr && emulated->runsEmulatedCode(info.dli_fname)) return true;
        for (const OpenedLibrary& library : openedLibraries()) {
            if (library.loaderName == info.dli_fname) return true;
        }
    }
    return false;
}

}  // namespace device
