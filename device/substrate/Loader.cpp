#include <dlfcn.h>

#include "device/foundation/Foundation.h"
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

std::vector<std::string> libraryNames() {
    std::vector<std::string> names;
    for (const FolderEntry& entry : fileSystem().list(kDynamicLibrariesFolder)) {
        if (entry.name.ends_with(".dylib")) names.push_back(entry.name);
    }
    return names;
}

}  // namespace

void loadDynamicLibraries(const std::string& bundleIdentifier) {
    for (const std::string& name : libraryNames()) {
        std::string devicePath = std::string(kDynamicLibrariesFolder) + "/" + name;
        std::string filterPath = devicePath.substr(0, devicePath.size() - 6) + ".plist";
        if (!filterNames(filterPath, bundleIdentifier)) {
            trace().record("library-skipped", {{"path", devicePath}, {"reason", "filter"}});
            continue;
        }
        std::optional<std::string> refused = openLibrary(devicePath);
        if (refused) {
            trace().record("library-skipped", {{"path", devicePath}, {"reason", *refused}});
            continue;
        }
        trace().record("library-loaded", {{"path", devicePath}});
    }
}

}  // namespace device
