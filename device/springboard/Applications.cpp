// The installed applications and their SBApplication objects, one per application for the life
// of SpringBoard.
#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_map>

#include "device/foundation/Foundation.h"
#include "device/runtime/RootObject.h"
#include "device/springboard/SpringBoardState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device::springboard {
using namespace host::literals;

namespace {

struct ApplicationRecord : Payload {
    InstalledApp app;
};

struct InstalledEntry {
    std::string bundleId;
    id object;  // retained for the life of the process
};

// Never destroyed, as SpringBoard never quits: the objects stay reachable to the process's end.
std::vector<InstalledEntry>& installed() {
    static auto& entries = *new std::vector<InstalledEntry>;
    return entries;
}

// Where each bundle identifier stands in installed(), so that a look-up does not walk the list.
std::unordered_map<std::string, std::size_t>& installedIndex() {
    static std::unordered_map<std::string, std::size_t> index;
    return index;
}

const InstalledApp& recordOf(id application) {
    return payloadAs<ApplicationRecord>(application)->app;
}

id applicationBundleIdentifier(id self, SEL) {
    return makeString(recordOf(self).bundleId);
}
id applicationDisplayName(id self, SEL) {
    return makeString(recordOf(self).name);
}

InstalledEntry* findEntry(const std::string& bundleId) {
    auto found = installedIndex().find(bundleId);
    return found == installedIndex().end() ? nullptr : &installed()[found->second];
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void defineApplicationClass() {
    host::ClassBuilder("SBApplication", "NSObject")
        .method("bundleIdentifier", host::imp(applicationBundleIdentifier), "@@:")
        .method("displayName", host::imp(applicationDisplayName), "@@:")
        .finish();
}

void install(const InstalledApp& app) {
    if (InstalledEntry* entry = findEntry(app.bundleId)) {
        payloadAs<ApplicationRecord>(entry->object)->app = app;
    } else {
        id object = newHostObject("SBApplication");
        auto record = std::make_unique<ApplicationRecord>();
        record->app = app;
        attachPayload(object, std::move(record));
        installedIndex().emplace(app.bundleId, installed().size());
        installed().push_back({app.bundleId, object});
    }
    trace().record("app-installed",
                   {{"app", app.bundleId}, {"name", app.name}, {"schemes", app.schemes}});
}

bool isInstalled(const std::string& bundleId) {
    return findEntry(bundleId) != nullptr;
}

id applicationObject(const std::string& bundleId) {
    const InstalledEntry* entry = findEntry(bundleId);
    return entry == nullptr ? nil : entry->object;
}

std::vector<InstalledApp> installedList() {
    std::vector<InstalledApp> apps;
    for (const InstalledEntry& entry : installed()) apps.push_back(recordOf(entry.object));
    return apps;
}

std::optional<std::string> applicationForScheme(const std::string& scheme) {
    const std::string wanted = lowercase(scheme);
    for (const InstalledEntry& entry : installed()) {
        for (const std::string& own : recordOf(entry.object).schemes) {
            if (lowercase(own) == wanted) return entry.bundleId;
        }
    }
    return std::nullopt;
}

}  // namespace device::springboard
