// Lays the project into a device root as a real device holds it.
#include <filesystem>

#include "device/Device.h"
#include "device/system/FileSystem.h"

namespace device {
namespace fs = std::filesystem;

namespace {

void copyInto(const fs::path& source, const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
}

void removeIfPresent(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

}  // namespace

void installDeliverables(const Profile& profile) {
    const fs::path& root = profile.root;
    const Artifacts& built = profile.artifacts;
    const fs::path libraries = root / "Library/MobileSubstrate/DynamicLibraries";
    const fs::path bundle = root / "Library/Switches/Ferrowick.bundle";
    removeIfPresent(libraries / "Ferrowick.dylib");
    removeIfPresent(libraries / "Ferrowick.plist");
    removeIfPresent(bundle);
    if (profile.withExtension) {
        copyInto(built.extensionLibrary, libraries, "Ferrowick.dylib");
        copyInto(built.extensionFilter, libraries, "Ferrowick.plist");
    }
    if (profile.withSwitch) {
        copyInto(built.switchExecutable, bundle, "Ferrowick");
        copyInto(built.switchInfo, bundle, "Info.plist");
    }
    const fs::path springBoardApp = root / "System/Library/CoreServices/SpringBoard.app";
    fs::create_directories(springBoardApp);
    for (const auto& image : fs::directory_iterator(built.artwork)) {
        if (image.path().extension() == ".png") {
            copyInto(image.path(), springBoardApp, image.path().filename().string());
        }
    }
    fs::create_directories(root / "var/mobile/Library/Preferences");
}

}  // namespace device
