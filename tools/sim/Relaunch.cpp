#include "tools/sim/Relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "device/profile/Models.h"
#include "device/springboard/SpringBoard.h"

namespace sim {

namespace {
using Json = nlohmann::json;

Json appsJson(const std::vector<device::InstalledApp>& apps) {
    Json list = Json::array();
    for (const device::InstalledApp& app : apps)
        list.push_back({{"id", app.bundleId}, {"name", app.name}, {"schemes", app.schemes}});
    return list;
}

std::vector<device::InstalledApp> appsFrom(const Json& list) {
    std::vector<device::InstalledApp> apps;
    for (const Json& app : list)
        apps.push_back({app.at("id").get<std::string>(), app.at("name").get<std::string>(),
                        app.at("schemes").get<std::vector<std::string>>()});
    return apps;
}
}  // namespace

Relaunch relaunchOfThisDevice(const device::SpringBoardRestart& restart, std::size_t nextCommand) {
    Relaunch relaunch{device::profile(), restart, nextCommand};
    // The applications installed while it ran are the device's, as installd keeps them on a
    // phone; the phone's own two come with every SpringBoard.
    relaunch.profile.apps.clear();
    for (const device::InstalledApp& app : device::springboard::installedApps()) {
        if (!device::springboard::isSystemApplication(app.bundleId))
            relaunch.profile.apps.push_back(app);
    }
    return relaunch;
}

device::Profile relaunchedProfile(const Relaunch& relaunch, device::Profile base) {
    const device::Profile& was = relaunch.profile;
    base.ios = was.ios;
    device::applyModel(base, was.model);
    base.coreFoundationVersion = was.coreFoundationVersion;
    base.screenWidth = was.screenWidth;
    base.screenHeight = was.screenHeight;
    base.apps = was.apps;
    base.withExtension = was.withExtension;
    base.withSwitch = was.withSwitch;
    base.containerView = was.containerView;
    base.withMediaController = was.withMediaController;
    base.build = was.build;
    base.restarted = relaunch.restart;
    return base;
}

std::string relaunchText(const Relaunch& relaunch) {
    const device::Profile& profile = relaunch.profile;
    const device::SpringBoardRestart& restart = relaunch.restart;
    return Json{{"ios", profile.ios},
                {"model", profile.model},
                {"coreFoundation", profile.coreFoundationVersion},
                {"screen", {profile.screenWidth, profile.screenHeight}},
                {"apps", appsJson(profile.apps)},
                {"extension", profile.withExtension},
                {"switch", profile.withSwitch},
                {"containerView", static_cast<int>(profile.containerView)},
                {"mediaController", profile.withMediaController},
                {"build", device::buildName(profile.build)},
                {"safeMode", restart.safeMode},
                {"reason", restart.reason},
                {"clock", restart.clock},
                {"tracePosition", restart.tracePosition},
                {"nextCommand", relaunch.nextCommand}}
        .dump();
}

Relaunch relaunchFrom(const std::string& text) {
    try {
        const Json json = Json::parse(text);
        Relaunch relaunch;
        device::Profile& profile = relaunch.profile;
        profile.ios = json.at("ios").get<std::string>();
        const std::string model = json.at("model").get<std::string>();
        if (!device::findModel(model)) throw std::runtime_error("no such model");
        device::applyModel(profile, model);
        profile.coreFoundationVersion = json.at("coreFoundation").get<double>();
        profile.screenWidth = json.at("screen").at(0).get<double>();
        profile.screenHeight = json.at("screen").at(1).get<double>();
        profile.apps = appsFrom(json.at("apps"));
        profile.withExtension = json.at("extension").get<bool>();
        profile.withSwitch = json.at("switch").get<bool>();
        profile.containerView =
            static_cast<device::ContainerView>(json.at("containerView").get<int>());
        profile.withMediaController = json.at("mediaController").get<bool>();
        const std::optional<device::Build> build =
            device::buildNamed(json.at("build").get<std::string>());
        if (!build) throw std::runtime_error("no such build");
        profile.build = *build;
        relaunch.restart = {json.at("safeMode").get<bool>(), json.at("reason").get<std::string>(),
                            json.at("clock").get<device::Nanoseconds>(),
                            json.at("tracePosition").get<std::size_t>()};
        relaunch.nextCommand = json.at("nextCommand").get<std::size_t>();
        return relaunch;
    } catch (const nlohmann::json::exception& bad) {
        throw std::runtime_error(std::string("a SpringBoard restart record that cannot be read: ") +
                                 bad.what());
    }
}

void writeWhole(int fd, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = write(fd, text.data() + sent, text.size() - sent);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;  // no reader is left to start the next process
        sent += static_cast<std::size_t>(wrote);
    }
}

std::string readUntilClosed(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

}  // namespace sim
