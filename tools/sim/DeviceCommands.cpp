// Commands for the device itself: booting it, applications, media, orientation, the lock,
// Control Center, alerts, notifications and the clock.
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "device/Device.h"
#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/package/DebianPackage.h"
#include "device/profile/Models.h"
#include "device/screen/Scene.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "device/uikit/UIKit.h"
#include "host/UIKitCalls.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/ModelOption.h"
#include "tools/sim/Session.h"

namespace sim {
namespace sb = device::springboard;

namespace {

void readScreen(const Arguments& arguments, std::size_t index, device::Profile& profile) {
    const std::string& size = arguments.text(index);
    std::size_t cross = size.find('x');
    try {
        if (cross == std::string::npos) throw std::invalid_argument(size);
        profile.screenWidth = std::stod(size.substr(0, cross));
        profile.screenHeight = std::stod(size.substr(cross + 1));
    } catch (const std::exception&) {
        arguments.fail("\"" + size + "\" is no screen size such as 375x667");
    }
    if (!std::isfinite(profile.screenWidth) || !std::isfinite(profile.screenHeight))
        arguments.fail("the screen needs a finite size");
    // Refused at boot, not at the first picture: the device could never draw itself.
    if (!(profile.screenWidth >= 1 && profile.screenWidth <= device::screen::kLargestSide &&
          profile.screenHeight >= 1 && profile.screenHeight <= device::screen::kLargestSide)) {
        std::ostringstream bounds;
        bounds << "the screen \"" << size << "\" is out of bounds: each side must be 1 to "
               << device::screen::kLargestSide << " points";
        arguments.fail(bounds.str());
    }
}

void applyModelNamed(const Arguments& arguments, std::size_t index, device::Profile& profile) {
    const std::string& name = arguments.text(index);
    if (device::findModel(name) == nullptr) arguments.fail(unknownModel(name));
    device::applyModel(profile, name);
}

void bootDevice(Session& session, const Arguments& arguments) {
    if (session.booted())
        arguments.fail("the device is booted already: \"device\" must be the first command");
    device::Profile profile = session.defaultProfile();
    if (arguments.size() < 2 || arguments.text(0) != "ios") arguments.fail("name the iOS version");
    profile.ios = arguments.text(1);
    try {
        device::coreFoundationVersionFor(profile.ios);
    } catch (const std::invalid_argument& unknown) {
        arguments.fail(unknown.what());
    }
    // The model is put on first, wherever its word stands, so that a screen overrides its screen.
    for (std::size_t i = 2; i < arguments.size(); i += 2) {
        if (arguments.text(i) == "model") applyModelNamed(arguments, i + 1, profile);
    }
    for (std::size_t i = 2; i < arguments.size(); i += 2) {
        std::size_t option = arguments.choice(i, {"screen", "without", "model"});
        if (option == 0) {
            readScreen(arguments, i + 1, profile);
        } else if (option == 1) {
            if (arguments.choice(i + 1, {"extension", "switch"}) == 0) {
                profile.withExtension = false;
            } else {
                profile.withSwitch = false;
            }
        }
    }
    session.boot(profile);  // which refuses a model on an iOS version it never ran
}

void installApp(Session&, const Arguments& arguments) {
    device::InstalledApp app{arguments.text(0), "", {}};  // no name: the device names it
    bool named = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments.word(i).quoted && arguments.text(i) == "scheme") {
            app.schemes.push_back(arguments.text(++i));
        } else if (!named) {
            app.name = arguments.text(i);
            named = true;
        } else {
            arguments.fail("unexpected \"" + arguments.text(i) + "\"");
        }
    }
    sb::installApp(app);
}

void setOrientation(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    static const long orientations[] = {
        host::kUIInterfaceOrientationPortrait, host::kUIInterfaceOrientationPortraitUpsideDown,
        host::kUIInterfaceOrientationLandscapeLeft, host::kUIInterfaceOrientationLandscapeRight,
        host::kUIInterfaceOrientationUnknown};
    sb::setOrientation(orientations[arguments.choice(
        0, {"portrait", "upside-down", "landscape-left", "landscape-right", "unknown"})]);
}

void pressAlertOk(Session&, const Arguments& arguments) {
    arguments.requireCount(0, 0);
    if (device::visibleAlert() == nil) arguments.fail("no alert is on screen");
    device::runLoop().deliver([] { device::pressAlertButton(0); });
}

// The wait's text is read exactly, to the nanosecond; the clock stops at its limit.
void waitFor(Session&, const Arguments& arguments) {
    using Reading = device::SecondsText::Reading;
    arguments.requireCount(1, 1);
    const std::string& text = arguments.text(0);
    if (!std::isfinite(arguments.real(0))) arguments.fail("wait takes a finite number of seconds");
    const device::SecondsText wait = device::readSeconds(text);
    const device::Nanoseconds now = device::runLoop().now();
    switch (wait.reading) {
        case Reading::negative:
            arguments.fail("time only moves forward");
        case Reading::notDecimal:
            arguments.fail("\"" + text + "\" is no decimal number of seconds");
        case Reading::finerThanNanoseconds:
            arguments.fail("the clock counts whole nanoseconds: \"" + text +
                           "\" has a part finer than that");
        case Reading::exact:
            if (wait.value <= device::kClockLimit - now) break;
            [[fallthrough]];
        case Reading::pastClockLimit:
            arguments.fail("the clock stops at " + device::secondsText(device::kClockLimit, 0) +
                           " s, and it is at " + device::secondsText(now, 0) + " s");
    }
    device::runLoop().advance(wait.value);
}

void postNotification(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    std::string name = arguments.text(0);
    device::runLoop().deliver([&name] { device::postDarwinNotification(name); });
}

void openUrl(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    sb::openUrl(arguments.text(0));
}

// dpkg -i, then the restart of SpringBoard that a package of SpringBoard's libraries asks for.
void installPackage(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    try {
        device::installPackage(arguments.text(0));
    } catch (const device::PackageRefused& refused) {
        arguments.fail(refused.what());
    }
    device::respring();
}

// A command without arguments that plays one user action.
CommandSpec action(std::string name, std::string help, void (*play)()) {
    return CommandSpec{name, name, std::move(help), [play](Session&, const Arguments& arguments) {
                           arguments.requireCount(0, 0);
                           play();
                       }};
}

// A command with one argument, an application's identifier.
CommandSpec appAction(std::string name, std::string help, void (*play)(const std::string&)) {
    return CommandSpec{name, name + " ID", std::move(help),
                       [play](Session&, const Arguments& arguments) {
                           arguments.requireCount(1, 1);
                           play(arguments.text(0));
                       }};
}

}  // namespace

std::vector<CommandSpec> deviceCommands() {
    return {
        {"device",
         "device ios VERSION [model NAME] [screen WxH] [without extension] [without switch]",
         "boots the device (iOS 7.0, 7.1, 8.0 to 8.4) as the model (iphone5s unless run with "
         "--model; its screen unless screen is given); first line of a scenario, else iOS 8.4, "
         "iphone5s, both deliverables installed",
         bootDevice, false},
        {"app install", "app install ID [NAME] [scheme S]...",
         "installs an application with its URL schemes", installApp},
        appAction("app launch",
                  "brings the application to the front (an unknown ID is installed first)",
                  sb::launchApp),
        appAction("app terminate",
                  "quits the running application, as a swipe up on its switcher card does",
                  sb::terminateApp),
        action("app home", "the home button: no application in front", sb::pressHome),
        appAction("media play", "starts media in the application", sb::playMedia),
        action("media stop", "stops the media", sb::stopMedia),
        {"orientation", "orientation portrait|upside-down|landscape-left|landscape-right|unknown",
         "sets the status bar orientation", setOrientation},
        action("lock", "locks the device", sb::lock),
        action("unlock", "unlocks the device (URLs opened while locked take effect now)",
               sb::unlock),
        action("controlcenter show", "opens Control Center", sb::showControlCenter),
        action("controlcenter hide", "closes Control Center", sb::hideControlCenter),
        {"alert ok", "alert ok", "presses the first button of the alert on screen", pressAlertOk},
        {"openurl", "openurl URL",
         "another program opens the URL: the application of its scheme comes to the front",
         openUrl},
        {"notify", "notify NAME", "posts a Darwin notification", postNotification},
        {"package install", "package install FILE.deb",
         "installs the package as dpkg does, with the checks of boot, then restarts SpringBoard "
         "(phone build only)",
         installPackage},
        action("respring",
               "restarts SpringBoard, out of safe mode, loading every library anew; running "
               "applications are quit",
               device::respring),
        {"wait", "wait SECONDS",
         "advances the virtual clock; delayed calls that fall due run in order", waitFor},
    };
}

}  // namespace sim
