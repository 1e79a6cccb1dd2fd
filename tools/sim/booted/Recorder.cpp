#include "tools/sim/booted/Recorder.h"

#include "device/Device.h"
#include "device/Screen.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "device/system/TraceEvents.h"
#include "device/uikit/UIKit.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/DeviceView.h"

namespace sim {
namespace sb = device::springboard;

namespace {

std::string words(const std::vector<std::string>& items) {
    if (items.empty()) return "none";
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
    return text;
}

// The field of each such event recorded from `from` on.
std::vector<std::string> recordedFrom(std::size_t from, const char* event, const char* field) {
    std::vector<std::string> found;
    for (const device::TraceEvent& recorded : device::trace().named(event, from))
        found.push_back(recorded.fields.value(field, ""));
    return found;
}

bool onlyLooks(const Command& command) {
    const std::string& name = resolve(command).spec.name;
    return name == "show" || name == "help" || name == "say" || name == "render" ||
           name.starts_with("expect ");
}

}  // namespace

Recorder::Look Recorder::look() {
    Look now;
    now.time = device::runLoop().now();
    now.traceSize = device::trace().recorded();
    now.pendingTimers = device::runLoop().pendingTimers();
    now.running = sb::runningApps();
    now.front = sb::frontApp();
    now.switcher = sb::switcherShowing();
    if (id alert = device::visibleAlert()) now.alert = device::alertContentOf(alert).title;
    return now;
}

void Recorder::write(const std::string& line) {
    text_ += line + '\n';
}

void Recorder::start() {
    recording_ = true;
    text_.clear();
    writePreamble();
    mark_ = look();
}

void Recorder::writePreamble() {
    const device::Profile& profile = device::profile();
    write("# Recorded on a booted device; replay it with: ferrowick-sim run FILE");
    write("# The device as it was when the recording began:");
    write("device ios " + profile.ios + " model " + profile.model + " screen " +
          numberText(profile.screenWidth) + "x" + numberText(profile.screenHeight));
    for (const device::InstalledApp& app : sb::installedApps()) {
        if (sb::isSystemApplication(app.bundleId)) continue;
        std::string line = "app install " + app.bundleId + " " + quoted(app.name);
        for (const std::string& scheme : app.schemes) line += " scheme " + scheme;
        write(line);
    }
    for (const auto& [key, value] : settingsFileEntries().value_or(SettingsEntries{})) {
        write(value ? "prefs set " + key + " " + describe(*value)
                    : "# " + key + " holds a value that no scenario can write");
    }
    const std::vector<std::string> running = sb::runningApps();
    for (auto app = running.rbegin(); app != running.rend(); ++app) write("app launch " + *app);
    if (std::optional<std::string> playing = sb::nowPlayingApp()) {
        write("media play " + *playing);
        if (!sb::mediaPlaying()) write("media stop");
    }
    if (!running.empty() && !sb::frontApp()) write("app home");
    if (device::statusBarOrientation() != 1)
        write("orientation " + device::orientationName(device::statusBarOrientation()));
    if (sb::switcherShowing()) write("switcher show");
    if (sb::controlCenterShowing()) write("controlcenter show");
    if (sb::deviceLocked()) write("lock");
    if (device::visibleAlert()) write("# an alert was on screen; a scenario cannot put it back");
    write("expect running " + words(running));
    write("# What was done:");
}

void Recorder::beforeLine() {
    if (!recording_ || mark_.pendingTimers == 0) return;
    const device::Nanoseconds elapsed = device::runLoop().now() - mark_.time;
    if (elapsed <= 0) return;
    // Rounded up to the millisecond, so that every delayed call that fell due falls due again
    // in the replay.
    constexpr device::Nanoseconds kMillisecond = 1'000'000;
    write("wait " +
          device::secondsText((elapsed + kMillisecond - 1) / kMillisecond * kMillisecond, 1));
    writeExpectations();
}

void Recorder::afterLine(const Command& command) {
    if (!recording_ || onlyLooks(command)) return;
    write(lineText(command));
    writeExpectations();
}

void Recorder::writeExpectations() {
    const Look now = look();
    const std::vector<std::string> quit = recordedFrom(mark_.traceSize, "app-quit", "app");
    if (!quit.empty()) write("expect quit " + words(quit));
    const std::vector<std::string> opened = recordedFrom(mark_.traceSize, "url-opened", "url");
    if (!opened.empty()) write("expect opened " + words(opened));
    if (now.switcher != mark_.switcher)
        write(std::string("expect switcher ") + (now.switcher ? "shown" : "hidden"));
    if (now.running != mark_.running) write("expect running " + words(now.running));
    if (now.front != mark_.front) write("expect front " + now.front.value_or("none"));
    if (now.alert != mark_.alert)
        write("expect alert " + (now.alert ? quoted(*now.alert) : std::string("none")));
    mark_ = now;
}

std::string Recorder::stop() {
    beforeLine();
    recording_ = false;
    return text_;
}

}  // namespace sim
