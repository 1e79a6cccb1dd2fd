#include "tools/sim/booted/KillReport.h"

#include <algorithm>

#include "device/Device.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/Trace.h"
#include "host/Platform.h"
#include "tools/sim/DeviceView.h"

namespace sim {
namespace sb = device::springboard;
using Json = nlohmann::ordered_json;

namespace {

// The settings file's value of the key, when it is a boolean true.
bool fileSaysTrue(const SettingsEntries& entries, const std::string& key) {
    for (const auto& [name, value] : entries) {
        if (name == key) return value && *value == Value(true);
    }
    return false;
}

bool quitByKillPass(const device::TraceEvent& event) {
    const std::string via = event.fields.value("via", "");
    return event.name == "app-quit" && (via == "display-item" || via == "index");
}

}  // namespace

void KillReport::before() {
    runningBefore_ = sb::runningApps();
    traceBefore_ = device::trace().recorded();
}

void KillReport::observe(const device::TraceEvent& event) {
    if (event.name != "front-app") return;
    const SettingsEntries entries = settingsFileEntries().value_or(SettingsEntries{});
    if (!fileSaysTrue(entries, "currentApp")) {
        current_.clear();
    } else if (event.fields.contains("app") && event.fields["app"].is_string()) {
        current_ = event.fields["app"].get<std::string>();
    }
}

std::optional<Json> KillReport::after() {
    Json quit = Json::array();
    for (const device::TraceEvent& event : device::trace().since(traceBefore_)) {
        if (quitByKillPass(event)) quit.push_back(event.fields.value("app", ""));
    }
    if (quit.empty()) return std::nullopt;
    const SettingsEntries entries = settingsFileEntries().value_or(SettingsEntries{});
    const bool slider = !host::isSwitcherGeneration(device::profile().coreFoundationVersion);
    const std::vector<std::string> running = sb::runningApps();
    Json spared = Json::array();
    for (const std::string& app : runningBefore_) {
        if (std::find(running.begin(), running.end(), app) == running.end()) continue;
        Json reasons = Json::array();
        if (fileSaysTrue(entries, app)) reasons.push_back("kept");
        if (!current_.empty() && app == current_) reasons.push_back("current application");
        if (sb::mediaPlaying() && sb::nowPlayingApp() == app && !fileSaysTrue(entries, "KillMusic"))
            reasons.push_back("playing media");
        if (slider && app == runningBefore_.front()) reasons.push_back("first in the slider");
        if (reasons.empty()) reasons.push_back("no rule: the pass did not reach it");
        spared.push_back({{"app", app}, {"reasons", reasons}});
    }
    return Json{{"quit", quit}, {"spared", spared}};
}

}  // namespace sim
