// What the user touches on the screen. SpringBoard lays its views where the picture shows them
// (the switcher's cards in the controller's scroller, the home screen's icons and the dock's
// icons in views of their own, the buttons where the extension put them), a touch finds its view
// by hit-testing, and the gesture does what that view does on the phone.
#include <cmath>
#include <map>
#include <stdexcept>

#include "device/foundation/Foundation.h"
#include "device/screen/Layout.h"
#include "device/springboard/SpringBoard.h"
#include "device/springboard/SpringBoardState.h"
#include "device/system/RunLoop.h"
#include "device/uikit/ButtonInspection.h"
#include "device/uikit/HitTest.h"
#include "device/uikit/UIKit.h"
#include "host/FoundationCalls.h"
#include "host/Message.h"

namespace device::springboard {
using namespace host::literals;

namespace {

// A touchable view: its kind as the trace names it, and its application, if it has one.
struct Target {
    std::string view;  // "kill", "left", "right", "card", "home-card", "icon", "dock-icon"
    std::string app;
    id object = nil;
};

struct TouchViews {
    id home = nil;              // retained, made on first use: the home screen's page
    id dock = nil;              // retained: the dock, over the page's foot
    std::map<id, Target> laid;  // the cards and icons laid last, by view
};

TouchViews& touchViews() {
    static TouchViews views;
    return views;
}

screen::HeldSize heldScreen() {
    const CGSize size = springBoard().screen;
    return screen::heldSize(size.width, size.height, statusBarOrientation());
}

CGRect rectOf(const screen::Rect& rect) {
    return CGRectMake(rect.x, rect.y, rect.width, rect.height);
}

id madeView(const CGRect& frame) {
    return host::send<id>(host::send<id>(objc_getClass("UIView"), "alloc"_sel),
                          "initWithFrame:"_sel, frame);
}

// Takes the laid views out of `view`, all but `kept`.
void emptyView(id view, id kept = nil) {
    for (id child : elementsOf(host::send<id>(view, "subviews"_sel))) {
        if (child == kept) continue;
        touchViews().laid.erase(child);
        host::send(child, "removeFromSuperview"_sel);
    }
}

void layView(id parent, const screen::Rect& frame, Target target) {
    id view = madeView(rectOf(frame));
    host::send(parent, "addSubview:"_sel, view);
    host::send(view, "release"_sel);
    touchViews().laid[view] = std::move(target);
}

// The cards as the strip shows them: the home card, then the running applications.
id layCards() {
    id scroller = payloadAs<ControllerData>(springBoard().switcherController)->scroller;
    const screen::HeldSize held = heldScreen();
    host::send(scroller, "setFrame:"_sel, CGRectMake(0, 0, held.width, held.height));
    emptyView(scroller);
    const screen::CardStrip strip =
        screen::cardStripOf(springBoard().switcherGeneration ? screen::Generation::switcher
                                                             : screen::Generation::slider,
                            held);
    const std::deque<std::string>& running = springBoard().running;
    const std::size_t count = screen::cardsInViewCount(held, strip, running.size() + 1);
    for (std::size_t i = 0; i < count; ++i) {
        layView(
            scroller, screen::cardFrame(held, strip, i),
            i == 0 ? Target{"home-card", kSpringBoardBundleId} : Target{"card", running[i - 1]});
    }
    return scroller;
}

// The home screen's first page and its dock, with an icon for each application shown there.
id layHomeScreen() {
    TouchViews& views = touchViews();
    const screen::HeldSize held = heldScreen();
    if (views.home == nil) {
        views.home = madeView({});
        views.dock = madeView({});
        host::send(views.home, "addSubview:"_sel, views.dock);
    }
    host::send(views.home, "setFrame:"_sel, CGRectMake(0, 0, held.width, held.height));
    host::send(views.dock, "setFrame:"_sel,
               CGRectMake(0, held.height - screen::kDockHeight, held.width, screen::kDockHeight));
    emptyView(views.dock);
    emptyView(views.home, views.dock);
    const std::vector<InstalledApp> apps = installedList();
    for (const screen::IconPlace& place : screen::homeIconPlaces(held, apps.size())) {
        const std::string& app = apps[place.app].bundleId;
        if (place.inDock) {
            screen::Rect inDock = place.frame;
            inDock.y -= held.height - screen::kDockHeight;
            layView(views.dock, inDock, {"dock-icon", app});
        } else {
            layView(views.home, place.frame, {"icon", app});
        }
    }
    return views.home;
}

std::optional<Target> buttonTarget(id view) {
    if (view == nil || !uikit::isButton(view)) return std::nullopt;
    const std::string kind = buttonKind(view);
    if (kind == "kill") return Target{"kill", "", view};
    if (kind == "big-left") return Target{"left", "", view};
    if (kind == "big-right") return Target{"right", "", view};
    return std::nullopt;
}

std::optional<Target> laidTarget(id view) {
    auto found = touchViews().laid.find(view);
    if (found == touchViews().laid.end()) return std::nullopt;
    Target target = found->second;
    target.object = view;
    return target;
}

// The view that holds the touchable views of the screen that shows now, laid afresh; nil on a
// screen that takes no touch here (the lock screen, an application, an alert or Control Center
// over the rest).
id touchRoot() {
    const SpringBoardState& board = springBoard();
    if (board.locked || board.controlCenterShowing || visibleAlert() != nil) return nil;
    if (board.switcherShowing) return layCards();
    return board.front.empty() ? layHomeScreen() : nil;
}

std::optional<Target> targetAt(CGPoint point) {
    host::AutoreleasePool pool;
    id root = touchRoot();
    if (root == nil) return std::nullopt;
    // The container, with the buttons, lies over the cards; its content is the screen as the
    // user holds it.
    if (springBoard().switcherShowing) {
        if (std::optional<Target> button = buttonTarget(hitTestContent(containerView(), point)))
            return button;
    }
    return laidTarget(hitTest(root, point));
}

// The laid views under `view`, whose superview's origin is at `origin` on the screen.
void collectLaid(id view, CGPoint origin, std::vector<Touchable>& found) {
    const CGRect frame = host::send<CGRect>(view, "frame"_sel);
    const CGRect onScreen = CGRectMake(origin.x + frame.origin.x, origin.y + frame.origin.y,
                                       frame.size.width, frame.size.height);
    if (std::optional<Target> target = laidTarget(view))
        found.push_back({target->view, target->app, onScreen});
    for (id child : elementsOf(host::send<id>(view, "subviews"_sel)))
        collectLaid(child, onScreen.origin, found);
}

Target requireTarget(CGPoint point, const char* gesture) {
    std::optional<Target> target = targetAt(point);
    if (!target) throw std::invalid_argument(std::string("nothing to ") + gesture + " there");
    return *target;
}

void recordTouch(const char* gesture, CGPoint point, const Target& target) {
    trace().record("touch", {{"gesture", gesture},
                             {"x", point.x},
                             {"y", point.y},
                             {"view", target.view},
                             {"app", appOrNull(target.app)}});
}

std::string described(const Target& target) {
    return target.app.empty() || target.view == "home-card" ? target.view
                                                            : target.view + " " + target.app;
}

// The tapped card goes through the generation's item-tap path; the slider lists no home card
// among its items, so its home card leads home as the home button does.
void tapCard(const Target& target) {
    if (springBoard().switcherGeneration) {
        tapSwitcherCard(target.app);
    } else if (target.view == "home-card") {
        goHome();
    } else {
        tapSliderCard(target.app);
    }
}

}  // namespace

std::vector<Touchable> touchables() {
    host::AutoreleasePool pool;
    std::vector<Touchable> found;
    if (id root = touchRoot()) collectLaid(root, {0, 0}, found);
    return found;
}

std::optional<std::string> touchableAt(CGPoint point) {
    std::optional<Target> target = targetAt(point);
    if (!target) return std::nullopt;
    return described(*target);
}

std::string tapAt(CGPoint point) {
    const Target target = requireTarget(point, "tap");
    runLoop().deliver([&] {
        recordTouch("tap", point, target);
        if (target.view == "card" || target.view == "home-card") {
            tapCard(target);
        } else if (target.view == "icon" || target.view == "dock-icon") {
            launch(target.app);
        } else {
            tapButton(target.object);
        }
    });
    return described(target);
}

std::string holdAt(CGPoint point) {
    const Target target = requireTarget(point, "hold");
    if (!target.app.empty())
        throw std::invalid_argument("a hold on a " + target.view +
                                    " does nothing here: only the switcher's buttons take one");
    runLoop().deliver([&] {
        recordTouch("hold", point, target);
        longPressButton(target.object);
    });
    return described(target);
}

std::string swipeAt(CGPoint from, CGPoint by) {
    const Target target = requireTarget(from, "swipe");
    if (target.view != "card")
        throw std::invalid_argument("a swipe on the " + target.view +
                                    " does nothing: swipe an application's card up to quit it");
    if (!(-by.y >= kSwipeToQuit && -by.y > std::abs(by.x))) {
        throw std::invalid_argument("the swipe does not quit " + target.app +
                                    ": a card is swiped up, " +
                                    std::to_string(static_cast<int>(kSwipeToQuit)) +
                                    " points or more and more up than sideways");
    }
    runLoop().deliver([&] {
        recordTouch("swipe", from, target);
        quitRunning(target.app, {{"via", "swipe"}, {"index", nullptr}});
    });
    return described(target);
}

}  // namespace device::springboard
