// Lays the project into a device root as a real device holds it, through the device's file layer:
// nothing it writes can land outside the root, and every file is a new one renamed into place.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
// Where a package's files wait until every one of them is written.
const std::string kStaging = "/.ferrowick/staging";
// The architecture of the device's package manager.
const std::string kArchitecture = "iphoneos-arm";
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

    // A file that the install laid by other means.
    void adopt(const std::string& devicePath) { laid_.insert(devicePath); }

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
// version) and the CPU's virtual package: cy+cpu.arm64 on a 64-bit device, cy+cpu.arm on a
// 32-bit one whichever of armv7 and armv7s it runs, as the firmware script of its package
// manager records them.
ProvidedPackages providedPackages(const Profile& profile) {
    return {{"mobilesubstrate", "0.9.5101"},
            {"preferenceloader", "2.2.4"},
            {"com.a3tweaks.flipswitch", "1.0.11"},
            {"applist", "1.5.10"},
            {"firmware", profile.ios},
            {profile.cpu == CpuKind::arm64 ? "cy+cpu.arm64" : "cy+cpu.arm", "1.0"}};
}

[[noreturn]] void refusePackage(const DebianPackage& package, const std::string& why) {
    throw PackageRefused("the package " + package.field("Package") +
                         " cannot be installed: " + why);
}

// The control file's fields held against the device as dpkg holds them: its version, its
// architecture, and its relations to the device's packages.
void checkFields(const DebianPackage& package, const ProvidedPackages& provided) {
    const std::string name = package.field("Package");
    try {
        checkPackageName(name);
    } catch (const std::invalid_argument& wrong) {
        throw PackageRefused(std::string("invalid package name in 'Package' field: ") +
                             wrong.what());
    }
    try {
        checkDebianVersion(package.field("Version"));
    } catch (const std::invalid_argument& wrong) {
        refusePackage(package,
                      "'Version' field value '" + package.field("Version") + "': " + wrong.what());
    }
    const std::string architecture = package.field("Architecture");
    if (architecture != kArchitecture && architecture != "all")
        refusePackage(package, "package architecture (" + architecture +
                                   ") does not match system (" + kArchitecture + ")");
    const std::pair<const char*, const char*> needs[] = {{"Pre-Depends", "pre-depends on"},
                                                         {"Depends", "depends on"}};
    const std::pair<const char*, const char*> clashes[] = {{"Conflicts", "conflicts with"},
                                                           {"Breaks", "breaks"}};
    const char* field = "";
    try {
        for (const auto& [need, verb] : needs) {
            field = need;
            if (auto unmet = unmetDependency(package.field(need), provided))
                refusePackage(package, std::string("it ") + verb + " " + *unmet);
        }
        for (const auto& [clash, verb] : clashes) {
            field = clash;
            if (auto present = presentConflict(package.field(clash), clash, provided))
                refusePackage(package, std::string("it ") + verb + " " + *present);
        }
    } catch (const std::invalid_argument& wrong) {
        throw PackageRefused("the package " + name + " has a " + field +
                             " field that cannot be read: " + wrong.what());
    }
}

// Whether the root can take the entry where it goes: a folder where a folder or nothing is, a
// file where a file or nothing is, and only folders on the way. `checked` holds the folders
// found already.
void checkPlace(const PackageEntry& entry, std::set<std::string>& checked) {
    using Kind = FolderEntry::Kind;
    const std::optional<Kind> here = fileSystem().kindOf(entry.path);
    if (here && *here != (entry.folder ? Kind::folder : Kind::file))
        throw PackageRefused("cannot install " + entry.path + ": the device root holds " +
                             (*here == Kind::folder ? "a folder"
                              : *here == Kind::file ? "a file"
                                                    : "a link or a special file") +
                             " there");
    for (fs::path above = fs::path(entry.path).parent_path(); above != "/";
         above = above.parent_path()) {
        if (!checked.insert(above.string()).second) break;
        const std::optional<Kind> kind = fileSystem().kindOf(above.string());
        if (kind && *kind != Kind::folder)
            throw PackageRefused("cannot install " + entry.path + ": " + above.string() +
                                 " in the device root is no folder");
    }
}

// Lays the entries all or nothing: each is checked against the root first, the files are
// written into a staging folder inside the root, and only then is each moved into place. A
// refused package, or a root that cannot take its files, leaves the root as it was.
void layAllOrNothing(const std::vector<const PackageEntry*>& entries, Installation& installation) {
    std::set<std::string> checked;
    for (const PackageEntry* entry : entries) checkPlace(*entry, checked);
    makeFolder(kStaging);
    fileSystem().removeAll(kStaging);  // what an install that was killed left
    makeFolder(kStaging);
    std::vector<std::string> staged;
    for (const PackageEntry* entry : entries) {
        if (entry->folder) continue;
        staged.push_back(kStaging + "/" + std::to_string(staged.size()));
        if (!fileSystem().writeAtomically(staged.back(), entry->bytes)) {
            const int error = errno;
            fileSystem().removeAll(kStaging);
            errno = error;
            refuse("write", entry->path);
        }
    }
    auto next = staged.begin();
    for (const PackageEntry* entry : entries) {
        if (entry->folder) {
            makeFolder(entry->path);
            continue;
        }
        makeFolder(fs::path(entry->path).parent_path().string());
        if (!fileSystem().move(*next++, entry->path)) refuse("install", entry->path);
        installation.adopt(entry->path);
    }
    fileSystem().removeAll(kStaging);
}

// A left-out deliverable's files are not unpacked, as if it had never been in the package.
bool leftOut(const Profile& profile, const std::string& path) {
    const bool extension =
        path == kLibraries + "/Ferrowick.dylib" || path == kLibraries + "/Ferrowick.plist";
    const bool switchBundle = path == kBundle || path.starts_with(kBundle + "/");
    return (extension && !profile.withExtension) || (switchBundle && !profile.withSwitch);
}

// Unpacks the package at `deb` into the root as dpkg would, in its order, leaving out the
// entries that `leaveOut` names; answers the paths of every file it holds, laid or left out.
std::set<std::string> unpackPackage(const Profile& profile, const fs::path& deb,
                                    const std::function<bool(const std::string&)>& leaveOut,
                                    Installation& installation) {
    if (!fs::exists(deb)) throw PackageRefused("no package " + deb.string());
    const DebianPackage package = readDebianPackageFile(deb);
    checkFields(package, providedPackages(profile));
    std::set<std::string> files;
    std::vector<const PackageEntry*> laid;
    for (const PackageEntry& entry : package.entries) {
        if (!entry.folder) files.insert(entry.path);
        if (!leaveOut || !leaveOut(entry.path)) laid.push_back(&entry);
    }
    layAllOrNothing(laid, installation);
    return files;
}

// The phone build's own package, without the deliverables that the profile leaves out.
std::set<std::string> installPackage(const Profile& profile, Installation& installation) {
    if (!fs::exists(profile.artifacts.package))
        throw PackageRefused("no package " + profile.artifacts.package.string() +
                             ": the phone build makes it (make package)");
    return unpackPackage(
        profile, profile.artifacts.package,
        [&](const std::string& path) { return leftOut(profile, path); }, installation);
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

namespace device {

std::set<std::string> installDebianPackage(const Profile& profile, const fs::path& deb) {
    Installation installation;
    return unpackPackage(profile, deb, {}, installation);
}

}  // namespace device
