// Loads the switch bundles: each bundle's Info.plist names its switch identifier, its principal
// class and its executable, which is opened at run time before the class is looked up by name.
#include <dlfcn.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// Why a bundle is skipped; each step of its load answers one, or nothing to go on.
using Refusal = std::optional<std::string>;

// The names a bundle's Info.plist gives.
struct BundleNames {
    std::string identifier, className, executable;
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

// The names from the bundle's Info.plist, or why there are none.
std::variant<BundleNames, std::string> readBundleNames(const std::string& bundlePath) {
    id info = readDictionaryFile(bundlePath + "/Info.plist", false);
    if (info == nil) return "no readable Info.plist";
    BundleNames names;
    for (const auto& [key, name] : {std::pair{"CFBundleIdentifier", &names.identifier},
                                    {"NSPrincipalClass", &names.className},
                                    {"CFBundleExecutable", &names.executable}}) {
        *name = textOf(host::send<id>(info, "objectForKey:"_sel, makeString(key)));
        if (name->empty()) return std::string("Info.plist has no ") + key;
    }
    return names;
}

// The executable must be a file of the bundle itself: a name with a folder in it could reach
// any library of the device.
Refusal checkExecutable(const std::string& bundlePath, const std::string& executable) {
    if (executable.find('/') != std::string::npos || executable == "." || executable == "..")
        return "CFBundleExecutable \"" + executable + "\" is not a file name inside the bundle";
    const std::string path = bundlePath + "/" + executable;
    if (!fileSystem().exists(path)) return "executable " + path + " is missing";
    return std::nullopt;
}

FieldValue optionalText(const std::optional<std::string>& text) {
    return text ? FieldValue(*text) : FieldValue(nullptr);
}

// An instance of the principal class, or why there is none.
std::variant<id, std::string> makeDataSource(const std::string& className) {
    Class principal = objc_getClass(className.c_str());
    if (principal == Nil) return "principal class " + className + " not found";
    id instance = host::send<id>(host::send<id>(principal, "alloc"_sel), "init"_sel);
    if (instance == nil) return "principal class " + className + " made no instance";
    return instance;
}

void registerSwitch(const BundleNames& names, const std::string& bundlePath, id dataSource) {
    loadedSwitchList().push_back({names.identifier, bundlePath, dataSource});
    const SwitchAppearance shown = appearanceOf(dataSource, names.identifier);
    trace().record("switch-loaded", {{"switch", names.identifier},
                                     {"class", names.className},
                                     {"path", bundlePath},
                                     {"title", optionalText(shown.title)},
                                     {"glyph", optionalText(shown.glyph)}});
    if (host::responds(dataSource, "switchWasRegisteredForIdentifier:"_sel)) {
        host::send(dataSource, "switchWasRegisteredForIdentifier:"_sel,
                   makeString(names.identifier));
    }
}

Refusal loadBundle(const std::string& bundlePath) {
    const std::variant<BundleNames, std::string> read = readBundleNames(bundlePath);
    if (const std::string* refused = std::get_if<std::string>(&read)) return *refused;
    const BundleNames& names = std::get<BundleNames>(read);
    if (Refusal refused = checkExecutable(bundlePath, names.executable)) return refused;
    if (identifierTaken(names.identifier))
        return "switch " + names.identifier + " is loaded already";
    if (Refusal refused = openLibrary(bundlePath + "/" + names.executable, kBundleOpenMode))
        return refused;
    // A second copy of a loaded bundle finds its class defined by the first copy: its start-up
    // defines nothing, and a switch made of that class would be the first one's.
    if (const LoadedSwitch* owner = switchOfClass(names.className))
        return "principal class " + names.className + " is the class of switch " +
               owner->identifier;
    const std::variant<id, std::string> made = makeDataSource(names.className);
    if (const std::string* refused = std::get_if<std::string>(&made)) return *refused;
    registerSwitch(names, bundlePath, std::get<id>(made));
    return std::nullopt;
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
            if (Refusal refused = loadBundle(bundlePath))
                trace().record("switch-skipped", {{"path", bundlePath}, {"reason", *refused}});
        }
    });
}

std::vector<std::string> loadedSwitches() {
    std::vector<std::string> identifiers;
    for (const LoadedSwitch& entry : loadedSwitchList()) identifiers.push_back(entry.identifier);
    return identifiers;
}

}  // namespace device::switchhost
