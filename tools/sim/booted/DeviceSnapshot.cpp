#include "tools/sim/booted/DeviceSnapshot.h"

#include <sys/utsname.h>

#include "device/Device.h"
#include "device/Screen.h"
#include "device/profile/Models.h"
#include "device/settings/SettingsApp.h"
#include "device/settings/SettingsKeys.h"
#include "device/springboard/SpringBoard.h"
#include "device/switchhost/SwitchHost.h"
#include "device/system/RunLoop.h"
#include "device/system/TraceEvents.h"
#include "device/uikit/UIKit.h"
#include "host/Message.h"
#include "host/Platform.h"
#include "tools/sim/DeviceView.h"

namespace sim {
namespace sb = device::springboard;
using Json = nlohmann::ordered_json;
using namespace host::literals;

double secondsOf(device::Nanoseconds time) {
    return static_cast<double>(time) / device::kNanosecondsPerSecond;
}

Json jsonValue(const Value& value) {
    return std::visit([](const auto& held) { return Json(held); }, value);
}

namespace {

Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// Every entry of the settings file, and whether it holds a value a scenario can write.
Json settingsJson(const std::optional<SettingsEntries>& entries) {
    Json values = Json::object();
    for (const auto& [key, value] : entries.value_or(SettingsEntries{}))
        values[key] = value ? jsonValue(*value) : Json("(a value no scenario can write)");
    return values;
}

Json keysJson(const Json& values) {
    Json keys = Json::array();
    for (const device::settings::SettingsKey& key : device::settings::settingsKeys()) {
        const std::string name(key.key);
        keys.push_back({{"key", name},
                        {"type", device::settings::typeName(key.type)},
                        {"missing", key.missing},
                        {"meaning", key.does},
                        {"value", values.value(name, Json(nullptr))}});
    }
    return keys;
}

Json appsJson(const Json& values) {
    Json apps = Json::array();
    const std::vector<std::string> running = sb::runningApps();
    for (const device::InstalledApp& app : sb::installedApps()) {
        const bool isRunning =
            std::find(running.begin(), running.end(), app.bundleId) != running.end();
        apps.push_back({{"id", app.bundleId},
                        {"name", app.name},
                        {"schemes", app.schemes},
                        {"running", isRunning},
                        {"kept", values.value(app.bundleId, Json(false)) == Json(true)}});
    }
    return apps;
}

// Frames in screen points: the container's origin added.
Json buttonsJson() {
    Json buttons = Json::array();
    if (!sb::switcherShowing()) return buttons;
    const CGRect container = host::send<CGRect>(sb::containerView(), "frame"_sel);
    for (const device::ButtonInfo& button : switcherButtons()) {
        buttons.push_back({{"kind", button.kind},
                           {"frame",
                            {container.origin.x + button.frame.origin.x,
                             container.origin.y + button.frame.origin.y, button.frame.size.width,
                             button.frame.size.height}},
                           {"longPress", button.longPress}});
    }
    return buttons;
}

Json touchablesJson() {
    Json views = Json::array();
    for (const sb::Touchable& view : sb::touchables()) {
        const CGRect& f = view.frame;
        views.push_back({{"view", view.view},
                         {"app", view.app},
                         {"frame", {f.origin.x, f.origin.y, f.size.width, f.size.height}}});
    }
    return views;
}

std::string switchText() {
    if (device::switchhost::loadedSwitches().empty()) return "none";
    switch (device::switchhost::switchState()) {
        case device::switchhost::SwitchState::on:
            return "on";
        case device::switchhost::SwitchState::off:
            return "off";
        case device::switchhost::SwitchState::indeterminate:
            break;
    }
    return "indeterminate";
}

Json alertJson() {
    id alert = device::visibleAlert();
    if (alert == nil) return nullptr;
    const device::AlertContent content = device::alertContentOf(alert);
    return {{"title", content.title}, {"message", content.message}, {"buttons", content.buttons}};
}

// The title of the page the Settings application shows in front; null when it is not in front.
Json settingsPageTitle() {
    const std::optional<device::screen::SettingsPage> page = device::settings::settingsPage();
    return page ? Json(page->title) : Json(nullptr);
}

// The CPU that runs the deliverables' code: this machine's own for the Linux build; for the
// phone build, the arm64 core that the machine emulates.
std::string cpuText(const device::Profile& profile) {
    if (profile.build == device::Build::forPhone)
        return std::string(device::cpuName(profile.cpu)) + " (emulated)";
    utsname host{};
    return uname(&host) == 0 ? std::string(host.machine) + " (native)" : "native";
}

}  // namespace

Json deviceSnapshot() {
    const device::Profile& profile = device::profile();
    const Json values = settingsJson(settingsFileEntries());
    return {
        {"ios", profile.ios},
        {"model", profile.model},
        {"build", device::buildName(profile.build)},
        {"cpu", cpuText(profile)},
        {"generation",
         host::isSwitcherGeneration(profile.coreFoundationVersion) ? "switcher" : "slider"},
        {"screen", {{"width", profile.screenWidth}, {"height", profile.screenHeight}}},
        {"pictureScale", device::screen::kScale},
        {"orientation", device::orientationName(device::statusBarOrientation())},
        {"clock", secondsOf(device::runLoop().now())},
        {"switcher", sb::switcherShowing()},
        {"locked", sb::deviceLocked()},
        {"safeMode", device::inSafeMode()},
        {"controlCenter", sb::controlCenterShowing()},
        {"front", optionalText(sb::frontApp())},
        {"settingsPage", settingsPageTitle()},
        {"running", sb::runningApps()},
        {"media", {{"app", optionalText(sb::nowPlayingApp())}, {"playing", sb::mediaPlaying()}}},
        {"alert", alertJson()},
        {"switch", switchText()},
        {"buttons", buttonsJson()},
        {"touchables", touchablesJson()},
        {"apps", appsJson(values)},
        {"settings", values},
        {"keys", keysJson(values)},
        {"crashed",
         device::runLoop().stopped() ? Json(device::runLoop().crashReport()) : Json(nullptr)},
    };
}

}  // namespace sim
