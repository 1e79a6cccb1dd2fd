// Lays the project into a device root as a real device holds it, through the device's file layer:
// nothing it writes can land outside the root, and every file is a new one renamed into place.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "device/Device.h"
#include "device/system/FileSystem.h"

namespace device {
namespace fs = std::filesystem;

namespace {

constexpr const char* kManifest = "/.ferrowick/installed";
const std::string kLibraries = "/Library/MobileSubstrate/DynamicLibraries";
const std::string kBundle = "/Library/Switches/Ferrowick.bundle";
const std::string kSpringBoardApp = "/System/Library/CoreServices/SpringBoard.app";
const std::string kPreferences = "/var/mobile/Library/Preferences";

// The switch's glyph at each screen scale, drawn beside the button artwork (in its folder
// "Ferrowick.bundle") and laid into the bundle.
const std::string kGlyphs[] = {"glyph.png", "glyph@2x.png", "glyph@3x.png"};

// What an install may take back when a deliverable is left out.
const std::string kDeliverableFiles[] = {
    kLibraries + "/Ferrowick.dylib", kLibraries + "/Ferrowick.plist", kBundle + "/Ferrowick",
    kBundle + "/Info.plist",         kBundle + "/" + kGlyphs[0],      kBundle + "/" + kGlyphs[1],
    kBundle + "/" + kGlyphs[2]};

std::string builtBytes(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the built file " + source.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void refuse(const std::string& what, const std::string& devicePath) {
    throw RootFault("cannot " + what + " " + devicePath + " in the device root " +
                    fileSystem().root().string() + ": " + std::strerror(errno));
}

void makeFolder(const std::string& devicePath) {
    if (!fileSystem().makeFolder(devicePath)) refuse("make the folder", devicePath);
}

std::set<std::string> laidBefore() {
    std::set<std::string> paths;
    std::istringstream lines(fileSystem().peek(kManifest).value_or(""));
    for (std::string line; std::getline(lines, line);) paths.insert(line);
    return paths;
}

class Installation {
  public:
    void lay(const fs::path& source, const std::string& folder, const std::string& name) {
        makeFolder(folder);
        const std::string devicePath = folder + "/" + name;
        if (!fileSystem().writeAtomically(devicePath, builtBytes(source)))
            refuse("write", devicePath);
        laid_.insert(devicePath);
    }

    // Takes back what an earlier install laid and this one does not.
    void removeLeftOut(const std::set<std::string>& before) const {
        for (const std::string& path : kDeliverableFiles) {
            if (before.contains(path) && !laid_.contains(path)) fileSystem().remove(path);
        }
        if (!laid_.contains(kBundle + "/Ferrowick")) fileSystem().remove(kBundle);  // when empty
    }

    void writeManifest() const {
        std::string text;
        for (const std::string& path : laid_) text += path + "\n";
        makeFolder("/.ferrowick");
        if (!fileSystem().writeAtomically(kManifest, text)) refuse("write", kManifest);
    }

  private:
    std::set<std::string> laid_;
};

}  // namespace

void installDeliverables(const Profile& profile) {
    fileSystem().setRoot(profile.root);
    fileSystem().setDurable(profile.durableWrites);
    const Artifacts& built = profile.artifacts;
    Installation installation;
    if (profile.withExtension) {
        installation.lay(built.extensionLibrary, kLibraries, "Ferrowick.dylib");
        installation.lay(built.extensionFilter, kLibraries, "Ferrowick.plist");
    }
    if (profile.withSwitch) {
        installation.lay(built.switchExecutable, kBundle, "Ferrowick");
        installation.lay(built.switchInfo, kBundle, "Info.plist");
        for (const std::string& glyph : kGlyphs) {
            installation.lay(built.artwork / "Ferrowick.bundle" / glyph, kBundle, glyph);
        }
    }
    for (const auto& image : fs::directory_iterator(built.artwork)) {
        if (image.path().extension() == ".png")
            installation.lay(image.path(), kSpringBoardApp, image.path().filename().string());
    }
    installation.removeLeftOut(laidBefore());
    installation.writeManifest();
    makeFolder(kPreferences);
}

}  // namespace device
