// What a kill pass left running, and why, as the device sees it. The extension reports nothing:
// the device notes the applications running at the pass's first quit request and, once the
// event is over, reads each survivor's rule off what it holds itself (the settings file, its
// media, the application last in front), in the order the pass applies the rules.
#include <sys/stat.h>

#include <tuple>

#include "device/settings/SettingsPane.h"
#include "device/springboard/SpringBoard.h"
#include "device/springboard/SpringBoardState.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"

namespace device::springboard {

namespace {

// A file as it lies now: a rewrite replaces it (a new inode) or changes its size or time.
using FileIdentity = std::tuple<ino_t, off_t, long, long>;

struct PassView {
    std::optional<std::vector<std::string>> runningAtPass;  // inside a pass's event
    std::vector<SparedApp> spared;                          // by the last pass
    std::string current;  // the application the current-application rule spares; "" for none
    FileIdentity settingsSeen{};
    bool currentAppOn = false;  // as the file said it when it was last seen
};

PassView& view() {
    static PassView passes;
    return passes;
}

bool fileSaysOn(const std::string& key) {
    return settings::settingIsOn(settings::storedValue(settings::kSettingsFilePath, key));
}

// The file's currentApp, read again only when the file is another than last time: SpringBoard's
// front changes with every launch, and the file rarely.
bool currentAppOn() {
    const OpenFile file = fileSystem().open(settings::kSettingsFilePath);
    struct stat info {};
    FileIdentity now{};
    if (file && fstat(file.fd(), &info) == 0)
        now = {info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    if (now != view().settingsSeen) {
        view().settingsSeen = now;
        view().currentAppOn = fileSaysOn("currentApp");
    }
    return view().currentAppOn;
}

std::string ruleThatSpared(const std::string& app, const std::vector<std::string>& listed) {
    if (!springBoard().switcherGeneration && app == listed.front()) return "first-in-list";
    if (fileSaysOn(app)) return "kept";
    if (!view().current.empty() && app == view().current) return "current-app";
    if (mediaPlaying() && nowPlayingApp() == app && !fileSaysOn("KillMusic")) return "playing";
    return "none";
}

void traceSurvivors() {
    const std::vector<std::string> listed = std::move(*view().runningAtPass);
    view().runningAtPass.reset();
    view().spared.clear();
    for (const std::string& app : listed) {
        if (!isRunning(app)) continue;
        view().spared.push_back({app, ruleThatSpared(app, listed)});
        trace().record("spared", {{"app", app}, {"reason", view().spared.back().reason}});
    }
}

}  // namespace

void noteKillPassQuit() {
    if (view().runningAtPass) return;
    view().runningAtPass = runningApps();
    runLoop().post(traceSurvivors);
}

void noteFrontForSparing(const std::string& front) {
    if (!currentAppOn()) {
        view().current.clear();
    } else if (!front.empty()) {
        view().current = front;
    }
}

std::vector<SparedApp> sparedByLastPass() {
    return view().spared;
}

}  // namespace device::springboard
