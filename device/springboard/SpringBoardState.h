// What SpringBoard's units share inside the device: the state of the home screen, its running
// applications and its switcher, and the steps that more than one unit takes.
#pragma once

#include <objc/runtime.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/profile/Profile.h"
#include "device/runtime/RootObject.h"
#include "device/system/Trace.h"
#include "host/ClassBuilder.h"
#include "host/Geometry.h"

namespace device::springboard {

struct SpringBoardState {
    bool switcherGeneration = true;
    CGSize screen{};  // in portrait: the shorter side is the width
    // Most recent first. Launches add at the front and quits take from near it, which a deque
    // does without moving the rest of the list.
    std::deque<std::string> running;
    std::string front;  // empty: the home screen
    // The front application was quit while the switcher showed: the change is told when the
    // switcher closes, as the display in front only changes then.
    bool frontChangePending = false;
    // A quit happened in this event: the cards are laid anew once, when the event is over.
    bool cardsOutOfDate = false;
    bool switcherShowing = false;
    bool locked = false;
    bool controlCenterShowing = false;
    std::string nowPlaying;  // empty: none
    bool mediaPlaying = false;
    // Addresses opened while locked, with their applications: opened at unlock.
    std::vector<std::pair<std::string, std::string>> deferredUrls;
    std::optional<std::string> settingsPane;

    // Shared host objects, made at launch and kept for the life of the process.
    id application = nil;
    id switcherController = nil;
    id uiController = nil;
    id mediaController = nil;
    id userAgent = nil;
    id controlCenter = nil;
};

SpringBoardState& springBoard();

// Applications: the SBApplication objects, one per installed application.
void defineApplicationClass();
void install(const InstalledApp& app);
bool isInstalled(const std::string& bundleId);
id applicationObject(const std::string& bundleId);  // nil when not installed or empty
std::vector<InstalledApp> installedList();
// The application that opens URLs of the scheme (compared without case), if any.
std::optional<std::string> applicationForScheme(const std::string& scheme);

// The application object `SpringBoard`, the shared UIApplication.
void defineSpringBoardClass();
id makeSpringBoardApplication();
// Traces the front application and tells the application object, by generation.
void tellFrontDisplayChanged();

// Running applications and the front.
bool isRunning(const std::string& bundleId);
void launch(const std::string& bundleId);
void startInBackground(const std::string& bundleId);
void goHome();
// Quits a running application; `how` holds the request's fields (via, index).
void quitRunning(const std::string& bundleId, Fields how);
// What a kill pass left: its first quit request of an event notes the applications running
// then, and at the event's end each one still running is traced `spared` with its rule.
void noteKillPassQuit();
// The application in front changed: the current-application rule follows it.
void noteFrontForSparing(const std::string& front);

// The switcher shared by both generations.
// Gives the controller its container view, held in its "_containerView" for good.
void attachContainerView(id controller);
// Turns the container's content with the interface's orientation and gives it the screen's
// size as the user holds it; its buttons follow by their masks.
void layOutContainerView();
void presentSwitcher();
// Closes the switcher; `by` says how. Tells a pending front change.
void dismissSwitcher(const char* by);
// What both controllers keep: the scroller that sends their item taps.
struct ControllerData : Payload {
    id scroller = nil;  // retained
    ~ControllerData() override;
};
// A controller object of the class, carrying `data` with a new scroller.
id makeController(const char* className, std::unique_ptr<ControllerData> data);
// Adds what both controller classes have: "_containerView", switcherWasPresented: and
// forceDismissAnimated:.
void addSharedSwitcherMembers(host::ClassBuilder& builder);
// A tapped card: closes the switcher and switches to the application, or goes home.
void switchToTappedApp(const std::string& bundleId);

// The generations' controllers.
id defineAppSwitcherController();  // the switcher generation's controller object
id defineAppSliderController();    // the slider generation's
void flattenDisplayItems();        // switcher generation: rebuild the flat list of cards
void tapSwitcherCard(const std::string& bundleId);
void tapSliderCard(const std::string& bundleId);

// The other shared controllers.
id defineMediaController();
id defineUIController();
id defineUserAgent();
id defineControlCenterController();
void recordControlCenterDismissed(bool animated, const char* by);
// Closes Control Center when it shows; `by` says what closed it.
void closeControlCenterFor(const char* by);

// URLs, through UIKit's URL handler.
void installUrlHandler();
void openDeferredUrls();

// Helpers for the host classes.
id newHostObject(const char* className);  // +alloc/-init, owned by the caller
FieldValue appOrNull(const std::string& bundleId);

}  // namespace device::springboard
