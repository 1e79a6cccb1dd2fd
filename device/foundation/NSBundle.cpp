// NSBundle: a folder of the device with its Info.plist, in which code finds its resources. One
// instance per folder, kept to the process's end, as the platform keeps its bundles.
#include <map>

#include "device/foundation/Foundation.h"
#include "device/foundation/Values.h"
#include "device/runtime/RootObject.h"
#include "device/system/FileSystem.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

// The process's own bundle: SpringBoard's application folder.
constexpr std::string_view kMainBundlePath = "/System/Library/CoreServices/SpringBoard.app";

struct BundleState final : Payload {
    std::string path;
    id info = nil;  // the Info.plist's dictionary, retained; nil when it has none
    ~BundleState() override { host::send(info, "release"_sel); }
};

// Never destroyed: a bundle lives as long as the process.
std::map<std::string, id, std::less<>>& bundles() {
    static auto& all = *new std::map<std::string, id, std::less<>>;
    return all;
}

FolderEntry::Kind kindOf(std::string_view devicePath) {
    const std::size_t slash = devicePath.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == devicePath.size()) {
        return FolderEntry::Kind::other;
    }
    const std::string parent(slash == 0 ? "/" : devicePath.substr(0, slash));
    const std::string_view name = devicePath.substr(slash + 1);
    for (const FolderEntry& entry : fileSystem().list(parent)) {
        if (entry.name == name) return entry.kind;
    }
    return FolderEntry::Kind::other;
}

id bundleAt(std::string_view path, bool mustExist) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (const auto known = bundles().find(path); known != bundles().end()) return known->second;
    if (mustExist && kindOf(path) != FolderEntry::Kind::folder) return nil;
    auto state = std::make_unique<BundleState>();
    state->path = path;
    state->info =
        host::send<id>(readDictionaryFile(state->path + "/Info.plist", false), "retain"_sel);
    id bundle = newInstance("NSBundle", std::move(state));
    bundles().emplace(std::string(path), bundle);
    return bundle;
}

const BundleState& stateOf(id bundle) {
    return *payloadAs<BundleState>(bundle);
}

id bundleWithPath(id, SEL, id path) {
    return bundleAt(textOf(path), true);
}

id mainBundle(id, SEL) {
    return bundleAt(kMainBundlePath, false);
}

// The platform answers the bundle whose executable holds the class; a class built at run time
// lies in no executable, and gets the main bundle. Every class of the simulated device is built
// at run time, so every class gets SpringBoard's bundle.
id bundleForClass(id self, SEL, Class) {
    return mainBundle(self, "mainBundle"_sel);
}

id bundlePath(id self, SEL) {
    return makeString(stateOf(self).path);
}

id objectForInfoDictionaryKey(id self, SEL, id key) {
    return host::send<id>(stateOf(self).info, "objectForKey:"_sel, key);
}

// A file of the bundle's own folder, "<name>.<type>" (or "<name>" without a type); nil when it is
// no regular file there. A name holding a folder is not looked up.
id pathForResource(id self, SEL, id name, id type) {
    const std::string resource = textOf(name);
    const std::string extension = textOf(type);
    if (resource.empty() || resource.find('/') != std::string::npos ||
        extension.find('/') != std::string::npos) {
        return nil;
    }
    const std::string path =
        stateOf(self).path + "/" + resource + (extension.empty() ? "" : "." + extension);
    return kindOf(path) == FolderEntry::Kind::file ? makeString(path) : nil;
}

}  // namespace

void defineBundleClass() {
    host::ClassBuilder("NSBundle", "NSObject")
        .classMethod("bundleWithPath:", host::imp(bundleWithPath), "@@:@")
        .classMethod("mainBundle", host::imp(mainBundle), "@@:")
        .classMethod("bundleForClass:", host::imp(bundleForClass), "@@:#")
        .method("bundlePath", host::imp(bundlePath), "@@:")
        .method("objectForInfoDictionaryKey:", host::imp(objectForInfoDictionaryKey), "@@:@")
        .method("pathForResource:ofType:", host::imp(pathForResource), "@@:@@")
        .finish();
}

}  // namespace device
