// The UIKit stand-ins: UIView, UIControl, UIButton, UIImage, UIGestureRecognizer,
// UILongPressGestureRecognizer, UIAlertView and UIApplication as runtime classes, plus the C++
// helpers with which the rest of the device drives and inspects them.
#pragma once

#include <objc/runtime.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/Geometry.h"

namespace device {

// Needs the root and Foundation classes defined first.
void defineUIKitClasses();

// ---- Views

// A transform that turns the view's content a quarter (true) or back upright (false), as
// SpringBoard turns its views with the interface: the bounds keep their size and the frame
// trades its width and height about its centre, so no subview moves.
void turnContent(id view, bool turned);

// ---- Buttons

// "kill", "big-left", "big-right" by the file name of the button's normal-state image
// (Kill-Badge.png, Kill-Left.png, Kill-Right.png, with or without the "Legacy-" prefix);
// "other" for any other image or none.
std::string buttonKind(id button);

struct ButtonInfo {
    id button;
    std::string kind;
    CGRect frame;
    unsigned long mask;
    std::string image;  // device path of the normal-state image; empty when there is none
    bool longPress;     // carries a UILongPressGestureRecognizer
};

ButtonInfo describeButton(id button);
// The view's direct subviews that are UIButtons (or of a subclass), in order.
std::vector<ButtonInfo> buttonsIn(id view);

// A tap: sends every action registered for touch up inside (64) to its target; an action whose
// selector takes an argument gets the button as sender.
void tapButton(id button);

// A long press on the button, for each UILongPressGestureRecognizer attached to it: the state
// becomes 1 (began) and the action is sent now, with the recogniser as argument; the state then
// becomes 3 (ended) and the action is sent again as the next event of the run loop (right away
// when no event is running). The press takes no virtual time.
void longPressButton(id button);

// ---- Images

struct DecodedImage {
    std::string path;  // device path it was read from
    int pixelWidth;
    int pixelHeight;
    double scale;  // pixels per point, from the file's pHYs density (144 ppi: 2); 1 without
    std::vector<std::uint8_t> rgba;  // straight (not premultiplied) RGBA, row by row
};

// The decoded image behind a UIImage; nullptr for nil or for an object that is no UIImage.
const DecodedImage* decodedImage(id image);
// The device path a UIImage was read from; "" for nil.
std::string imagePathOf(id image);

// ---- Alerts

struct AlertContent {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // cancel button first, then the other button
};

AlertContent alertContentOf(id alert);
// The alert on screen (the last one shown and not yet dismissed), or nil.
id visibleAlert();
// The user's press on button `index` of the visible alert: tells its delegate
// (alertView:clickedButtonAtIndex:, when it answers it), then dismisses it, animated.
// Does nothing when no alert is on screen.
void pressAlertButton(long index);

// ---- Application

// SpringBoard makes its application object the shared one at boot. The shared application is
// retained; without a call, sharedApplication answers a plain UIApplication made on first use.
void setSharedApplication(id app);

// The status bar orientation that UIApplication reports: 1 portrait (the default),
// 2 upside down, 3 landscape right, 4 landscape left, 0 unknown.
void setStatusBarOrientation(long orientation);
long statusBarOrientation();

// Who opens URLs: SpringBoard installs one. Without a handler no URL can be opened.
struct UrlHandler {
    std::function<bool(const std::string& url)> canOpen;
    std::function<bool(const std::string& url)> open;
};
void setUrlHandler(UrlHandler handler);

}  // namespace device
