// Opens the drawing library beside the device's own library the first time a picture is asked
// for, and draws the current scene with it. Cairo and what it pulls in are loaded only then.
#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "device/Screen.h"

namespace device {

namespace {

constexpr const char* kLibraryName = "libFerrowickScreen.so";

// The folder this device library was loaded from.
std::filesystem::path deviceLibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&screenshotPng), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

struct LoadedLibrary {
    screen::DrawEntry draw = nullptr;
    std::string error;
};

// Loaded once for the life of the process; a library that cannot be loaded is not tried again.
const LoadedLibrary& drawingLibrary() {
    static const LoadedLibrary library = [] {
        LoadedLibrary loaded;
        const std::filesystem::path file = deviceLibraryFolder() / kLibraryName;
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            loaded.error = "cannot load the drawing library: " + std::string(dlerror());
            return loaded;
        }
        loaded.draw = reinterpret_cast<screen::DrawEntry>(dlsym(handle, screen::kDrawEntryName));
        if (loaded.draw == nullptr)
            loaded.error = file.string() + " has no " + screen::kDrawEntryName;
        return loaded;
    }();
    return library;
}

}  // namespace

std::optional<std::vector<unsigned char>> scenePng(const screen::Scene& scene, std::string* error) {
    const LoadedLibrary& library = drawingLibrary();
    if (library.draw == nullptr) {
        *error = library.error;
        return std::nullopt;
    }
    std::vector<unsigned char> png;
    if (!library.draw(scene, &png, error)) return std::nullopt;
    return png;
}

std::optional<std::vector<unsigned char>> screenshotPng(std::string* error) {
    return scenePng(currentScene(), error);
}

bool writeScreenshot(const std::filesystem::path& pngFile, std::string* error) {
    std::optional<std::vector<unsigned char>> png = screenshotPng(error);
    if (!png) return false;
    std::ofstream out(pngFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()),
              static_cast<std::streamsize>(png->size()));
    out.close();
    if (!out) {
        *error = "cannot write picture " + pngFile.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace device
