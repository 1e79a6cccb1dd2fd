#include <string_view>

#include "device/foundation/Foundation.h"
#include "device/profile/Profile.h"
#include "device/substrate/Filter.h"
#include "device/substrate/Substrate.h"
#include "device/system/FileSystem.h"
#include "device/system/LibraryOpening.h"
#include "device/system/Trace.h"
#include "host/FoundationCalls.h"

namespace device {
using namespace host::literals;

namespace {

// Why the filter plist beside the library keeps it out of the process, if it does.
std::optional<std::string> filterRefusal(const std::string& filterPath,
                                         const FilteredProcess& process) {
    host::AutoreleasePool pool;
    return filterRefusal(readDictionaryFile(filterPath, false), process);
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

void loadDynamicLibraries(const std::string& bundleIdentifier, const std::string& executable) {
    const FilteredProcess process{bundleIdentifier, executable, profile().coreFoundationVersion};
    for (const std::string& name : libraryNames()) {
        const std::string base = std::string(kDynamicLibrariesFolder) + "/" + name;
        const std::string devicePath = base + std::string(kLibrarySuffix);
        if (std::optional<std::string> filtered = filterRefusal(base + ".plist", process)) {
            trace().record("library-skipped", {{"path", devicePath}, {"reason", *filtered}});
            continue;
        }
        std::optional<std::string> refused = openLibrary(devicePath, kSubstrateOpenMode);
        if (refused) {
            trace().record("library-skipped", {{"path", devicePath}, {"reason", *refused}});
            continue;
        }
        trace().record("library-loaded",
                       {{"path", devicePath}, {"build", buildName(profile().build)}});
    }
}

}  // namespace device
