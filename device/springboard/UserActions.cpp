// What the user does on the device, each action one event of the main run loop. Input that
// the device cannot take is refused before the event, with what is wrong.
#include <cctype>
#include <stdexcept>

#include "device/foundation/Foundation.h"
#include "device/springboard/SpringBoard.h"
#include "device/springboard/SpringBoardState.h"
#include "device/system/RunLoop.h"
#include "device/uikit/UIKit.h"
#include "host/FoundationCalls.h"
#include "host/Message.h"
#include "host/UIKitCalls.h"

namespace device::springboard {
using namespace host::literals;

namespace {

void requireIdentifier(const std::string& bundleId) {
    if (bundleId.empty()) throw std::invalid_argument("an application needs a bundle identifier");
    if (bundleId == kSpringBoardBundleId) {
        throw std::invalid_argument(std::string(kSpringBoardBundleId) +
                                    " is the home screen, not an application");
    }
}

void requireInstalled(const std::string& bundleId) {
    requireIdentifier(bundleId);
    if (!isInstalled(bundleId)) {
        throw std::invalid_argument("no application \"" + bundleId +
                                    "\" is installed: install it first");
    }
}

void requireUnlocked(const std::string& action) {
    if (springBoard().locked)
        throw std::logic_error("the device is locked: unlock it to " + action);
}

void requireCard(const std::string& bundleId) {
    if (!springBoard().switcherShowing)
        throw std::logic_error("the switcher is not showing: show it first");
    const bool homeCard = springBoard().switcherGeneration && bundleId == kSpringBoardBundleId;
    if (!homeCard && !isRunning(bundleId)) {
        throw std::invalid_argument("the switcher shows no card for \"" + bundleId + "\"");
    }
}

// The name an application installed without one shows: the last part of its identifier, its
// first letter made capital ("Mail" for com.example.mail), as the home screen would label it.
std::string nameFromIdentifier(const std::string& bundleId) {
    std::string last = bundleId.substr(bundleId.rfind('.') + 1);
    if (last.empty()) return bundleId;
    last[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(last[0])));
    return last;
}

void toggleSwitcherWhen(bool showing) {
    if (springBoard().switcherShowing == showing)
        host::send(springBoard().uiController, "_toggleSwitcher"_sel);
}

}  // namespace

void installApp(const InstalledApp& app) {
    requireIdentifier(app.bundleId);
    InstalledApp named = app;
    if (named.name.empty()) named.name = nameFromIdentifier(named.bundleId);
    runLoop().deliver([&] { install(named); });
}

void launchApp(const std::string& bundleId) {
    requireIdentifier(bundleId);
    requireUnlocked("launch an application");
    runLoop().deliver([&] {
        if (!isInstalled(bundleId)) install({bundleId, nameFromIdentifier(bundleId), {}});
        launch(bundleId);
    });
}

void terminateApp(const std::string& bundleId) {
    requireInstalled(bundleId);
    if (!isRunning(bundleId)) throw std::invalid_argument("\"" + bundleId + "\" is not running");
    runLoop().deliver([&] { quitRunning(bundleId, {{"via", "swipe"}, {"index", nullptr}}); });
}

namespace {
id urlObject(const std::string& url) {
    return host::send<id>(objc_getClass("NSURL"), "URLWithString:"_sel, makeString(url));
}
}  // namespace

void openUrl(const std::string& url) {
    {
        host::AutoreleasePool pool;
        if (urlObject(url) == nil)
            throw std::invalid_argument("\"" + url + "\" is no well-formed URL");
    }
    runLoop().deliver([&] {
        host::send<BOOL>(host::send<id>(objc_getClass("UIApplication"), "sharedApplication"_sel),
                         "openURL:"_sel, urlObject(url));
    });
}

// With Control Center open, the press only closes it.
void pressHome() {
    runLoop().deliver([] {
        if (springBoard().controlCenterShowing) {
            closeControlCenterFor("home");
        } else {
            goHome();
        }
    });
}

void showSwitcher() {
    requireUnlocked("show the switcher");
    runLoop().deliver([] { toggleSwitcherWhen(false); });
}

void hideSwitcher() {
    runLoop().deliver([] { toggleSwitcherWhen(true); });
}

void tapSwitcherItem(const std::string& bundleId) {
    requireCard(bundleId);
    runLoop().deliver([&] {
        if (springBoard().switcherGeneration) {
            tapSwitcherCard(bundleId);
        } else {
            tapSliderCard(bundleId);
        }
    });
}

void playMedia(const std::string& bundleId) {
    requireInstalled(bundleId);
    runLoop().deliver([&] {
        if (!isRunning(bundleId)) startInBackground(bundleId);
        springBoard().nowPlaying = bundleId;
        springBoard().mediaPlaying = true;
        trace().record("media", {{"app", bundleId}, {"playing", true}});
    });
}

// The paused application stays the now-playing one.
void stopMedia() {
    runLoop().deliver([] {
        SpringBoardState& board = springBoard();
        if (!board.mediaPlaying) return;
        board.mediaPlaying = false;
        trace().record("media", {{"app", board.nowPlaying}, {"playing", false}});
    });
}

void setOrientation(long orientation) {
    if (orientation < host::kUIInterfaceOrientationUnknown ||
        orientation > host::kUIInterfaceOrientationLandscapeLeft) {
        throw std::invalid_argument("orientation " + std::to_string(orientation) +
                                    " is none of 0 (unknown), 1 (portrait), 2 (upside down), "
                                    "3 (landscape right), 4 (landscape left)");
    }
    runLoop().deliver([orientation] {
        setStatusBarOrientation(orientation);
        trace().record("orientation", {{"orientation", orientation}});
        if (springBoard().switcherShowing) layOutContainerView();
    });
}

void lock() {
    runLoop().deliver([] {
        closeControlCenterFor("lock");
        if (springBoard().locked) return;
        springBoard().locked = true;
        trace().record("device-locked");
    });
}

void unlock() {
    runLoop().deliver([] {
        if (!springBoard().locked) return;
        springBoard().locked = false;
        trace().record("device-unlocked");
        openDeferredUrls();
    });
}

void showControlCenter() {
    runLoop().deliver([] {
        if (springBoard().controlCenterShowing) return;
        springBoard().controlCenterShowing = true;
        trace().record("control-center-shown");
    });
}

void hideControlCenter() {
    runLoop().deliver([] {
        if (springBoard().controlCenterShowing) recordControlCenterDismissed(true, "user");
    });
}

}  // namespace device::springboard
