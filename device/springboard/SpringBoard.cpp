// SpringBoard's launch, and what the device shows at any moment.
#include "device/springboard/SpringBoard.h"

#include <algorithm>

#include "device/foundation/Foundation.h"
#include "device/springboard/SpringBoardState.h"
#include "device/substrate/Substrate.h"
#include "device/switchhost/SwitchHost.h"
#include "device/system/RunLoop.h"
#include "host/FoundationCalls.h"
#include "host/Platform.h"

namespace device {
using namespace host::literals;

namespace springboard {

namespace {

void installApplications(const Profile& profile) {
    install({kSettingsBundleId, "Settings", {"prefs"}});
    install({kSafariBundleId, "Safari", {"http", "https"}});
    for (const InstalledApp& app : profile.apps) install(app);
}

void makeSharedObjects() {
    SpringBoardState& board = springBoard();
    board.application = makeSpringBoardApplication();
    board.switcherController =
        board.switcherGeneration ? defineAppSwitcherController() : defineAppSliderController();
    board.uiController = defineUIController();
    if (profile().withMediaController) board.mediaController = defineMediaController();
    board.userAgent = defineUserAgent();
    board.controlCenter = defineControlCenterController();
}

void launchSpringBoard(const Profile& profile) {
    SpringBoardState& board = springBoard();
    board.switcherGeneration = host::isSwitcherGeneration(profile.coreFoundationVersion);
    board.screen = CGSize{std::min(profile.screenWidth, profile.screenHeight),
                          std::max(profile.screenWidth, profile.screenHeight)};
    defineApplicationClass();
    defineSpringBoardClass();
    installApplications(profile);
    makeSharedObjects();
    installUrlHandler();
    // In safe mode the substrate loads nothing, and with it goes the switch host's every bundle.
    if (inSafeMode()) return;
    loadDynamicLibraries(kSpringBoardBundleId, kSpringBoardExecutable);
    switchhost::loadSwitchBundles();
}

std::optional<std::string> unlessEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

SpringBoardState& springBoard() {
    static SpringBoardState state;
    return state;
}

id newHostObject(const char* className) {
    return host::send<id>(host::send<id>(objc_getClass(className), "alloc"_sel), "init"_sel);
}

FieldValue appOrNull(const std::string& bundleId) {
    return bundleId.empty() ? FieldValue(nullptr) : FieldValue(bundleId);
}

std::vector<InstalledApp> installedApps() {
    return installedList();
}
std::vector<std::string> runningApps() {
    return {springBoard().running.begin(), springBoard().running.end()};
}
std::optional<std::string> frontApp() {
    return unlessEmpty(springBoard().front);
}
bool switcherShowing() {
    return springBoard().switcherShowing;
}
bool deviceLocked() {
    return springBoard().locked;
}
bool controlCenterShowing() {
    return springBoard().controlCenterShowing;
}
std::optional<std::string> nowPlayingApp() {
    return unlessEmpty(springBoard().nowPlaying);
}
bool mediaPlaying() {
    return springBoard().mediaPlaying;
}
bool isSystemApplication(const std::string& bundleId) {
    return bundleId == kSettingsBundleId || bundleId == kSafariBundleId;
}

std::optional<std::string> lastSettingsPane() {
    return springBoard().settingsPane;
}
id springBoardApplication() {
    return springBoard().application;
}
id switcherController() {
    return springBoard().switcherController;
}
id containerView() {
    return host::instanceVariableObject(springBoard().switcherController, "_containerView");
}

}  // namespace springboard

void startSpringBoard(const Profile& profile) {
    runLoop().deliver([&] { springboard::launchSpringBoard(profile); });
}

void respring() {
    runLoop().restartSpringBoard(false, kRespring);
}

}  // namespace device
