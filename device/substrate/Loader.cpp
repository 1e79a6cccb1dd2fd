#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "device/foundation/Foundation.h"
#include "device/substrate/Substrate.h"
#include "device/system/FileSystem.h"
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
    std::optional<std::filesystem::path> folder = fileSystem().hostPath(kDynamicLibrariesFolder);
    std::error_code error;
    if (!folder || !std::filesystem::is_directory(*folder, error)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
        if (entry.path().extension() == ".dylib") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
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
        std::string hostPath = fileSystem().hostPath(devicePath)->string();
        if (dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
            trace().record("library-skipped", {{"path", devicePath}, {"reason", dlerror()}});
            continue;
        }
        trace().record("library-loaded", {{"path", devicePath}});
    }
}

}  // namespace device
