// Loads the switch bundles: each bundle's Info.plist names its switch identifier, its principal
// class and its executable, which is opened at run time before the class is looked up by name.
#include <dlfcn.h>

#include <algorithm>
#include <optional>

#include "device/foundation/Foundation.h"
#include "device/switchhost/LoadedSwitches.h"
#include "device/switchhost/SwitchAppearance.h"
#include "device/switchhost/SwitchHost.h"
#include "device/system/FileSystem.h"
#include "device/system/LibraryOpening.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "host/Message.h"

namespace device::switchhost {
using namespace host::literals;

namespace {

// A bundle that cannot be loaded: why.
struct Skipped {
    std::string reason;
};

std::vector<std::string> bundleNames() {
    std::vector<std::string> names;
    for (const FolderEntry& entry : fileSystem().list(kSwitchesFolder)) {
        if (entry.kind == FolderEntry::Kind::folder && entry.name.ends_with(".bundle"))
            names.push_back(entry.name);
    }
    return names;
}

bool isLoaded(const std::string& bundlePath) {
    const std::vector<LoadedSwitch>& loaded = loadedSwitchList();
    return std::any_of(loaded.begin(), loaded.end(),
                       [&](const LoadedSwitch& entry) { return entry.bundlePath == bundlePath; });
}

bool identifierTaken(const std::string& identifier) {
    const std::vector<LoadedSwitch>& loaded = loadedSwitchList();
    return std::any_of(loaded.begin(), loaded.end(),
                       [&](const LoadedSwitch& entry) { return entry.identifier == identifier; });
}

const LoadedSwitch* switchOfClass(const std::string& className) {
    Class principal = objc_getClass(className.c_str());
    for (const LoadedSwitch& entry : loadedSwitchList()) {
        if (principal != Nil && object_getClass(entry.dataSource) == principal) return &entry;
    }
    return nullptr;
}

std::string infoText(id info, const char* key) {
    std::string text = textOf(host::send<id>(info, "objectForKey:"_sel, makeString(key)));
    if (text.empty()) throw Skipped{std::string("Info.plist has no ") + key};
    return text;
}

// The executable must be a file of the bundle itself: a name with a folder in it could reach
// any library of the device.
std::string executablePath(const std::string& bundlePath, const std::string& executable) {
    if (executable.find('/') != std::string::npos || executable == "." || executable == "..") {
        throw Skipped{"CFBundleExecutable \"" + executable +
                      "\" is not a file name inside the bundle"};
    }
    std::string path = bundlePath + "/" + executable;
    if (!fileSystem().exists(path)) throw Skipped{"executable " + path + " is missing"};
    return path;
}

FieldValue optionalText(const std::optional<std::string>& text) {
    return text ? FieldValue(*text) : FieldValue(nullptr);
}

void openExecutable(const std::string& devicePath) {
    if (std::optional<std::string> refused = openLibrary(devicePath, kBundleOpenMode))
        throw Skipped{*refused};
}

id makeDataSource(const std::string& className) {
    Class principal = objc_getClass(className.c_str());
    if (principal == Nil) throw Skipped{"principal class " + className + " not found"};
    id instance = host::send<id>(host::send<id>(principal, "alloc"_sel), "init"_sel);
    if (instance == nil) throw Skipped{"principal class " + className + " made no instance"};
    return instance;
}

void loadBundle(const std::string& bundlePath) {
    id info = readDictionaryFile(bundlePath + "/Info.plist", false);
    if (info == nil) throw Skipped{"no readable Info.plist"};
    const std::string identifier = infoText(info, "CFBundleIdentifier");
    const std::string className = infoText(info, "NSPrincipalClass");
    const std::string executable = executablePath(bundlePath, infoText(info, "CFBundleExecutable"));
    if (identifierTaken(identifier)) throw Skipped{"switch " + identifier + " is loaded already"};
    openExecutable(executable);
    // A second copy of a loaded bundle finds its class defined by the first copy: its start-up
    // defines nothing, and a switch made of that class would be the first one's.
    if (const LoadedSwitch* owner = switchOfClass(className)) {
        throw Skipped{"principal class " + className + " is the class of switch " +
                      owner->identifier};
    }
    id dataSource = makeDataSource(className);
    loadedSwitchList().push_back({identifier, bundlePath, dataSource});
    const SwitchAppearance shown = appearanceOf(dataSource, identifier);
    trace().record("switch-loaded", {{"switch", identifier},
                                     {"class", className},
                                     {"path", bundlePath},
                                     {"title", optionalText(shown.title)},
                                     {"glyph", optionalText(shown.glyph)}});
    if (host::responds(dataSource, "switchWasRegisteredForIdentifier:"_sel)) {
        host::send(dataSource, "switchWasRegisteredForIdentifier:"_sel, makeString(identifier));
    }
}

}  // namespace

// Never destroyed: the host keeps its switches to the process's end, and they stay reachable.
std::vector<LoadedSwitch>& loadedSwitchList() {
    static auto& loaded = *new std::vector<LoadedSwitch>;
    return loaded;
}

void loadSwitchBundles() {
    runLoop().deliver([] {
        for (const std::string& name : bundleNames()) {
            const std::string bundlePath = std::string(kSwitchesFolder) + "/" + name;
            if (isLoaded(bundlePath)) continue;
            try {
                loadBundle(bundlePath);
            } catch (const Skipped& skipped) {
                trace().record("switch-skipped",
                               {{"path", bundlePath}, {"reason", skipped.reason}});
            }
        }
    });
}

std::vector<std::string> loadedSwitches() {
    std::vector<std::string> identifiers;
    for (const LoadedSwitch& entry : loadedSwitchList()) identifiers.push_back(entry.identifier);
    return identifiers;
}

}  // namespace device::switchhost
