// The simulated SpringBoard process, and the C++ side with which the simulator and the tests
// play what a user does on the device. Each action runs as one event of the main run loop.
#pragma once

#include <objc/runtime.h>

#include <optional>
#include <string>
#include <vector>

#include "device/profile/Profile.h"
#include "host/Geometry.h"

namespace device {

inline constexpr const char* kSpringBoardBundleId = "com.apple.springboard";
inline constexpr const char* kSpringBoardExecutable = "SpringBoard";

// Defines the host classes of the profile's generation and launches SpringBoard: its
// applications and controllers, the substrate's libraries, the switch host's bundles.
void startSpringBoard(const Profile& profile);

}  // namespace device

namespace device::springboard {

inline constexpr const char* kSettingsBundleId = "com.apple.Preferences";
inline constexpr const char* kSafariBundleId = "com.apple.mobilesafari";

// ---- What the user does. Bad input (an unknown application, an item the switcher does not
// show, an action the locked device refuses) throws std::invalid_argument or std::logic_error
// naming the problem, before anything happens.

// Installs the application, or updates its name and schemes when it is installed already;
// without a name it is named after the last part of its identifier ("Mail" for com.example.mail).
void installApp(const InstalledApp& app);
// Brings the application to the front and first in the running list; an application that is
// not installed is installed first, named after its identifier as installApp names it.
void launchApp(const std::string& bundleId);
// A swipe up on the application's card: SpringBoard quits that one running application.
void terminateApp(const std::string& bundleId);
// Another program asks UIApplication to open the address, as `openURL:` does: the application
// that handles its scheme comes to the front (at the unlock when the device is locked).
void openUrl(const std::string& url);
// The home button: closes the switcher when it shows and leaves no application in front; with
// Control Center open it closes only Control Center.
void pressHome();
// The home button's double press (closing Control Center first), and the press that closes the
// switcher again.
void showSwitcher();
void hideSwitcher();
// A tap on the switcher's card of that application (or on the home-screen card).
void tapSwitcherItem(const std::string& bundleId);
// Starts media in the installed application (started in the background when not running).
void playMedia(const std::string& bundleId);
void stopMedia();
// The status bar orientation: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left,
// 0 unknown.
void setOrientation(long orientation);
// Locking closes Control Center.
void lock();
void unlock();
void showControlCenter();
void hideControlCenter();

// ---- Touches at a point of the screen as the user holds it, in points. Each finds the view
// under the point (a switcher button, a card, a home-screen or dock icon), records `touch` and
// does what that view does: a tapped card opens its application through the switcher's item
// tap, a tapped icon launches its application, a card swiped up quits its application, a tap
// or hold on a button is the button's. Each answers what it touched ("card com.a", "kill").
// A point with nothing there for the gesture throws std::invalid_argument before any event.
std::string tapAt(CGPoint point);
// What a touch at the point would find, as tapAt answers it; nothing when nothing is there.
// The cards and icons the screen offers to touch now (the buttons are the container's), with
// their frames on the screen as the user holds it.
struct Touchable {
    std::string view;  // "card", "home-card", "icon", "dock-icon"
    std::string app;
    CGRect frame;
};
std::vector<Touchable> touchables();
std::optional<std::string> touchableAt(CGPoint point);
std::string holdAt(CGPoint point);
// A swipe from `from` by `by`: it quits the card's application when it moves up by
// kSwipeToQuit points or more, and more up than sideways.
std::string swipeAt(CGPoint from, CGPoint by);
inline constexpr double kSwipeToQuit = 40;

// Makes `bundleIds` (installed, most recent first) the running list at once, with no trace and
// the front application left as it is; the switcher's cards follow. A benchmark's way to
// thousands of running applications, whose launches one by one would cost far more than what
// it measures.
void setRunningApps(const std::vector<std::string>& bundleIds);

// ---- What the device shows now.

std::vector<InstalledApp> installedApps();
// The phone's own applications, there before any is installed: Settings and Safari.
bool isSystemApplication(const std::string& bundleId);
// The running applications in switcher order, most recent first.
std::vector<std::string> runningApps();
std::optional<std::string> frontApp();
bool switcherShowing();
bool deviceLocked();
bool controlCenterShowing();
// The application whose media plays or was last paused, and whether it plays.
std::optional<std::string> nowPlayingApp();
bool mediaPlaying();
// The pane the Settings application last opened: the text after "prefs:" of the address
// ("root=Ferrowick"; "" for the top level); nullopt when it opened none.
std::optional<std::string> lastSettingsPane();

// An application that the last kill pass left running, and the rule that kept it, read off the
// device's own state: first-in-list (the slider never quits its first entry), kept (its keep
// entry is on), current-app (the application last in front while currentApp was on), playing
// (its media plays and KillMusic is off), or none when no rule explains it.
struct SparedApp {
    std::string app;
    std::string reason;
};
// Those of the last pass that quit an application; empty before any.
std::vector<SparedApp> sparedByLastPass();

// The host objects, for callers that inspect them.
id springBoardApplication();
id switcherController();
id containerView();

}  // namespace device::springboard
