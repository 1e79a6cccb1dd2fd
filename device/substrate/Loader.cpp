#include <dlfcn.h>

#include <string_view>

#include "device/foundation/Foundation.h"
#include "device/profile/Profile.h"
#include "device/substrate/Substrate.h"
#include "device/system/FileSystem.h"
#include "device/system/LibraryOpening.h"
#include "device/system/Trace.h"
#include "host/Foundation.h"

namespace device {
using namespace host::literals;

namespace {

// Does the filter plist beside the library name the process's bundle identifier?
bool filterNames(const std::string& filterPath, const std::string& bundleIdentifier) {
    host::AutoreleasePool pool;
    id filter = readDictionaryFile(filterPath, false);
    id bundles = host::send<id>(host::send<id>(filter, "objectForKey:"_sel, makeString("Filter")),
                                "objectForKey:"_sel, makeString("Bundles"));
    for (id name : elementsOf(bundles)) {
        if (textOf(name) == bundleIdentifier) return true;
    }
    return false;
}

constexpr std::string_view kLibrarySuffix = ".dylib";

// The libraries of the folder, by name without the suffix ("Ferrowick" for Ferrowick.dylib).
std::vector<std::string> libraryNames() {
    std::vector<std::string> names;
    for (const FolderEntry& entry : fileSystem().list(kDynamicLibrariesFolder)) {
        if (entry.name.ends_with(kLibrarySuffix))
            names.push_back(entry.name.substr(0, entry.name.size() - kLibrarySuffix.size()));
    }
    return names;
}

}  // namespace

void loadDynamicLibraries(const std::string& bundleIdentifier) {
    for (const std::string& name : libraryNames()) {
        const std::string base = std::string(kDynamicLibrariesFolder) + "/" + name;
        const std::string devicePath = base + std::string(kLibrarySuffix);
        const std::string filterPath = base + ".plist";
        if (!filterNames(filterPath, bundleIdentifier)) {
            trace().record("library-skipped", {{"path", devicePath}, {"reason", "filter"}});
            continue;
        }
        std::optional<std::string> refused = openLibrary(devicePath);
        if (refused) {
            trace().record("library-skipped", {{"path", devicePath}, {"reason", *refused}});
            continue;
        }
        trace().record("library-loaded",
                       {{"path", devicePath}, {"build", buildName(profile().build)}});
    }
}

}  // namespace device
