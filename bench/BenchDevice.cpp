#include "bench/BenchDevice.h"

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

#include "device/Device.h"
#include "device/foundation/Foundation.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "host/ClassBuilder.h"
#include "host/Platform.h"
#include "host/SettingsFile.h"
#include "tools/sim/Artifacts.h"

namespace bench {
namespace fs = std::filesystem;
namespace sb = device::springboard;
using namespace host::literals;

namespace {

// The cards of SpringBoard's latest flattening, kept as the extension keeps them.
id latestCards = nil;
IMP previousFlatten = nullptr;

id keepLatestCards(id self, SEL selector, id layouts) {
    id cards = host::callImp<id>(previousFlatten, self, selector, layouts);
    host::replaceOwned(latestCards, host::send<id>(cards, "retain"_sel));
    return cards;
}

}  // namespace

std::string numbered(const char* prefix, int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%05d", prefix, number);
    return text;
}

std::string settingsBytes(const std::vector<std::string>& keep) {
    plist_t settings = plist_new_dict();
    plist_dict_set_item(settings, "enable", plist_new_bool(1));
    plist_dict_set_item(settings, "currentApp", plist_new_bool(1));
    for (const std::string& identifier : keep)
        plist_dict_set_item(settings, identifier.c_str(), plist_new_bool(1));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(settings, &bytes, &length);
    std::string text(bytes, length);
    std::free(bytes);
    plist_free(settings);
    return text;
}

const char* name(Generation generation) {
    return generation == Generation::switcher ? "switcher" : "slider";
}

BenchDevice::BenchDevice(Generation generation, int apps, const fs::path& root, device::Build build,
                         device::CpuKind cpu)
    : generation_(generation) {
    for (int i = 0; i < apps; ++i) apps_.push_back(numbered("com.bench.app", i));
    for (int i = 0; i < kKeepEntries; ++i) keep_.push_back(numbered("com.bench.kept", i));

    device::Profile profile;
    profile.ios = generation == Generation::switcher ? "8.4" : "7.1";
    profile.root = root;
    profile.artifacts = sim::builtArtifacts();
    profile.build = build;
    profile.cpu = cpu;
    for (const std::string& app : apps_) profile.apps.push_back({app, app, {}});
    const fs::path settings = root / fs::path(host::kSettingsPath).relative_path();
    fs::create_directories(settings.parent_path());
    std::ofstream(settings, std::ios::binary) << settingsBytes(keep_);

    device::installDeliverables(profile);
    device::boot(profile);
    if (generation == Generation::switcher) {
        MSHookMessageEx(objc_getClass("SBAppSwitcherController"),
                        "_flattenedArrayOfDisplayItemsFromDisplayLayouts:"_sel,
                        host::imp(keepLatestCards), &previousFlatten);
    }
    sb::launchApp(apps_.front());
    sb::showSwitcher();
    restoreRunning();
}

fs::path BenchDevice::settingsFile() const {
    return *device::fileSystem().hostPath(host::kSettingsPath);
}

long BenchDevice::settingsReads() const {
    return device::fileSystem().readCount(host::kSettingsPath);
}

// Launching thousands of applications one by one would cost far more than what is measured
// (each front change reads the settings file): SpringBoard's list is put back directly.
void BenchDevice::restoreRunning() {
    device::trace().clear();
    sb::setRunningApps(apps_);
}

std::vector<QuitRequest> BenchDevice::recordedQuits() const {
    std::vector<QuitRequest> quits;
    for (const device::TraceEvent& event : device::trace().events()) {
        if (event.name != "app-quit" && event.name != "quit-ignored") continue;
        QuitRequest quit;
        if (event.fields["app"].is_string()) quit.app = event.fields["app"].get<std::string>();
        if (event.fields["index"].is_number())
            quit.index = event.fields["index"].get<unsigned long>();
        quits.push_back(quit);
    }
    return quits;
}

long BenchDevice::quitCount() const {
    long count = 0;
    for (const device::TraceEvent& event : device::trace().events())
        count += event.name == "app-quit";
    return count;
}

std::vector<id> BenchDevice::cardsFor(const std::vector<QuitRequest>& quits, id& holder) const {
    host::AutoreleasePool pool;
    holder = host::send<id>(latestCards, "retain"_sel);
    std::unordered_map<std::string, id> byApp;
    for (id card : device::elementsOf(holder)) {
        byApp.emplace(device::textOf(host::send<id>(card, "displayIdentifier"_sel)), card);
    }
    std::vector<id> cards;
    for (const QuitRequest& quit : quits) {
        auto found = byApp.find(quit.app);
        if (found == byApp.end())
            throw std::logic_error("SpringBoard shows no card for " + quit.app);
        cards.push_back(found->second);
    }
    return cards;
}

}  // namespace bench
