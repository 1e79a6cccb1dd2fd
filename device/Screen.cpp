// The scene the screen shows now, read off SpringBoard, UIKit and the switch host.
#include "device/Screen.h"

#include <algorithm>

#include "device/settings/SettingsApp.h"
#include "device/springboard/SpringBoard.h"
#include "device/switchhost/LoadedSwitches.h"
#include "device/switchhost/SwitchAppearance.h"
#include "device/switchhost/SwitchHost.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/uikit/PngDecoder.h"
#include "device/uikit/UIKit.h"
#include "host/FoundationCalls.h"
#include "host/Message.h"
#include "host/Platform.h"
#include "host/UIKitCalls.h"

namespace device {
using namespace host::literals;
namespace sb = springboard;

namespace {

// The people the simulated phone last called or messaged: the switcher generation shows them
// in a row above the cards.
// A glyph is a small image; a larger file is not read.
constexpr std::size_t kMaxGlyphBytes = 1 << 20;

const std::vector<std::string> kRecentContacts = {"Mara Lind", "Jonas Berg", "Ines Roth",
                                                  "Tomek Nowak", "Lea Sauer"};

screen::App appOf(const std::string& bundleId, const std::vector<InstalledApp>& installed) {
    for (const InstalledApp& app : installed) {
        if (app.bundleId == bundleId) return {app.bundleId, app.name};
    }
    return {bundleId, bundleId};
}

std::optional<screen::Image> imageOf(id button) {
    const DecodedImage* decoded =
        decodedImage(host::send<id>(button, "imageForState:"_sel, host::kUIControlStateNormal));
    if (decoded == nullptr) return std::nullopt;
    return screen::Image{decoded->pixelWidth, decoded->pixelHeight, decoded->scale, decoded->rgba};
}

// The container view's buttons, in screen points.
std::vector<screen::Button> switcherButtons() {
    id container = sb::containerView();
    const CGRect containerFrame = host::send<CGRect>(container, "frame"_sel);
    std::vector<screen::Button> buttons;
    for (const ButtonInfo& button : buttonsIn(container)) {
        buttons.push_back({{containerFrame.origin.x + button.frame.origin.x,
                            containerFrame.origin.y + button.frame.origin.y,
                            button.frame.size.width, button.frame.size.height},
                           imageOf(button.button)});
    }
    return buttons;
}

// The glyph image that the switch host found in the switch's bundle; the "@2x" or "@3x" of its
// name gives its scale, as UIKit reads it.
std::optional<screen::Image> glyphImage(const std::string& path) {
    const std::optional<std::string> bytes = fileSystem().peek(path, kMaxGlyphBytes);
    if (!bytes) return std::nullopt;
    std::optional<DecodedImage> decoded = uikit::decodePng(*bytes, path);
    if (!decoded) return std::nullopt;
    const double scale = path.ends_with("@3x.png") ? 3 : path.ends_with("@2x.png") ? 2 : 1;
    return screen::Image{decoded->pixelWidth, decoded->pixelHeight, scale,
                         std::move(decoded->rgba)};
}

// Each switch with the title and glyph the switch host takes from its bundle; without a title
// the bundle's name ("Ferrowick" for /Library/Switches/Ferrowick.bundle).
std::vector<screen::Switch> panelSwitches() {
    host::AutoreleasePool pool;
    std::vector<screen::Switch> switches;
    for (const switchhost::LoadedSwitch& loaded : switchhost::loadedSwitchList()) {
        const switchhost::SwitchAppearance look =
            switchhost::appearanceOf(loaded.dataSource, loaded.identifier);
        switches.push_back(
            {look.title.value_or(std::filesystem::path(loaded.bundlePath).stem().string()),
             static_cast<int>(switchhost::switchState(loaded.identifier)),
             look.glyph ? glyphImage(*look.glyph) : std::nullopt});
    }
    return switches;
}

std::optional<screen::Alert> alertOnScreen() {
    id alert = visibleAlert();
    if (alert == nil) return std::nullopt;
    AlertContent content = alertContentOf(alert);
    return screen::Alert{content.title, content.message, content.buttons};
}

}  // namespace

screen::Scene currentScene() {
    const std::vector<InstalledApp> installed = sb::installedApps();
    screen::Scene scene;
    // The screen in portrait, as SpringBoard lays it out, whichever way round the profile gives it.
    scene.width = std::min(profile().screenWidth, profile().screenHeight);
    scene.height = std::max(profile().screenWidth, profile().screenHeight);
    scene.orientation = statusBarOrientation();
    scene.generation = host::isSwitcherGeneration(profile().coreFoundationVersion)
                           ? screen::Generation::switcher
                           : screen::Generation::slider;
    scene.clockSeconds = static_cast<double>(runLoop().now() / kNanosecondsPerSecond);
    scene.locked = sb::deviceLocked();
    scene.safeMode = inSafeMode();
    scene.switcherShowing = sb::switcherShowing();
    if (auto front = sb::frontApp()) scene.front = appOf(*front, installed);
    scene.settings = settings::settingsPage();
    for (const InstalledApp& app : installed) scene.installed.push_back({app.bundleId, app.name});
    for (const std::string& app : sb::runningApps()) scene.running.push_back(appOf(app, installed));
    if (scene.generation == screen::Generation::switcher) scene.recentContacts = kRecentContacts;
    if (scene.switcherShowing) scene.buttons = switcherButtons();
    scene.controlCenterShowing = sb::controlCenterShowing();
    if (scene.controlCenterShowing) scene.switches = panelSwitches();
    if (auto playing = sb::nowPlayingApp()) scene.nowPlaying = appOf(*playing, installed).name;
    scene.mediaPlaying = sb::mediaPlaying();
    scene.alert = alertOnScreen();
    return scene;
}

}  // namespace device
