// Lays the project into a device root as a real device holds it, through the device's file layer:
// nothing it writes can land outside the root, and every file is a new one renamed into place.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "device/Device.h"
#include "device/package/DebianPackage.h"
#include "device/package/Dependencies.h"
#include "device/system/FileSystem.h"

namespace device {
namespace fs = std::filesystem;

namespace {

constexpr const char* kManifest = "/.ferrowick/installed";
const std::string kLibraries = "/Library/MobileSubstrate/DynamicLibraries";
const std::string kBundle = "/Library/Switches/Ferrowick.bundle";
const std::string kSpringBoardApp = "/System/Library/CoreServices/SpringBoard.app";
const std::string kPreferences = "/var/mobile/Library/Preferences";
const std::string kPanes = "/Library/PreferenceLoader/Preferences";

// The switch's glyph at each screen scale, drawn beside the button artwork (in its folder
// "Ferrowick.bundle") and laid into the bundle.
const std::string kGlyphs[] = {"glyph.png", "glyph@2x.png", "glyph@3x.png"};

// What an install may take back when a deliverable is left out.
const std::string kDeliverableFiles[] = {
    kLibraries + "/Ferrowick.dylib", kLibraries + "/Ferrowick.plist", kBundle + "/Ferrowick",
    kBundle + "/Info.plist",         kBundle + "/" + kGlyphs[0],      kBundle + "/" + kGlyphs[1],
    kBundle + "/" + kGlyphs[2],      kPanes + "/Ferrowick.plist"};

std::string builtBytes(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the built file " + source.string());
    std::ostringstream bytes;  // in blocks: a character at a time costs a boot more than its reads
    bytes << in.rdbuf();
    return std::move(bytes).str();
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
        layBytes(folder, name, builtBytes(source));
    }

    void layBytes(const std::string& folder, const std::string& name, const std::string& bytes) {
        makeFolder(folder);
        const std::string devicePath = folder + "/" + name;
        if (!fileSystem().writeAtomically(devicePath, bytes)) refuse("write", devicePath);
        laid_.insert(devicePath);
    }

    // Takes back what an earlier install laid and this one does not: a deliverable, or a file
    // of the package.
    void removeLeftOut(const std::set<std::string>& before,
                       const std::set<std::string>& packageFiles) const {
        for (const std::string& path : before) {
            const bool ours = packageFiles.contains(path) ||
                              std::find(std::begin(kDeliverableFiles), std::end(kDeliverableFiles),
                                        path) != std::end(kDeliverableFiles);
            if (ours && !laid_.contains(path)) fileSystem().remove(path);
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

// The packages that the device provides, as its package manager lists them: the substrate, the
// settings loader, the switch host, the application list, the firmware (the profile's iOS
// version) and the CPU's virtual package of a 64-bit device.
ProvidedPackages providedPackages(const Profile& profile) {
    return {{"mobilesubstrate", "0.9.5101"},
            {"preferenceloader", "2.2.4"},
            {"com.a3tweaks.flipswitch", "1.0.11"},
            {"applist", "1.5.10"},
            {"firmware", profile.ios},
            {"cy+cpu.arm64", "1.0"}};
}

DebianPackage readPackage(const Profile& profile) {
    if (!fs::exists(profile.artifacts.package))
        throw PackageRefused("no package " + profile.artifacts.package.string() +
                             ": the phone build makes it (make package)");
    const std::string bytes = builtBytes(profile.artifacts.package);
    DebianPackage package =
        readDebianPackage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    const std::string name = package.control["Package"];
    try {
        if (auto unmet = unmetDependency(package.control["Depends"], providedPackages(profile)))
            throw PackageRefused("the package " + name + " cannot be installed: it depends on " +
                                 *unmet);
    } catch (const std::invalid_argument& wrong) {
        throw PackageRefused("the package " + name +
                             " has a Depends field that cannot be read: " + wrong.what());
    }
    return package;
}

// A left-out deliverable's files are not unpacked, as if it had never been in the package.
bool leftOut(const Profile& profile, const std::string& path) {
    const bool extension =
        path == kLibraries + "/Ferrowick.dylib" || path == kLibraries + "/Ferrowick.plist";
    const bool switchBundle = path == kBundle || path.starts_with(kBundle + "/");
    return (extension && !profile.withExtension) || (switchBundle && !profile.withSwitch);
}

// Unpacks the phone build's package into the root as dpkg would, in its order; answers the
// paths of every file it holds, laid or left out.
std::set<std::string> installPackage(const Profile& profile, Installation& installation) {
    const DebianPackage package = readPackage(profile);
    std::set<std::string> files;
    for (const PackageEntry& entry : package.entries) {
        if (!entry.folder) files.insert(entry.path);
        if (leftOut(profile, entry.path)) continue;
        if (entry.folder) {
            makeFolder(entry.path);
            continue;
        }
        const fs::path path(entry.path);
        installation.layBytes(path.parent_path().string(), path.filename().string(), entry.bytes);
    }
    return files;
}

void installBuiltFiles(const Profile& profile, Installation& installation) {
    const Artifacts& built = profile.artifacts;
    if (profile.withExtension) {
        installation.lay(built.extensionLibrary, kLibraries, "Ferrowick.dylib");
        installation.lay(built.extensionFilter, kLibraries, "Ferrowick.plist");
        installation.lay(built.settingsPane, kPanes, "Ferrowick.plist");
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
}

}  // namespace

void installDeliverables(const Profile& profile) {
    fileSystem().setRoot(profile.root, profile.rootFolder);
    fileSystem().setDurable(profile.durableWrites);
    Installation installation;
    std::set<std::string> packageFiles;
    if (profile.build == Build::forPhone)
        packageFiles = installPackage(profile, installation);
    else
        installBuiltFiles(profile, installation);
    installation.removeLeftOut(laidBefore(), packageFiles);
    installation.writeManifest();
    makeFolder(kPreferences);
}

}  // namespace device
