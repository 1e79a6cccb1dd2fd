// Draws what the device's screen shows as a PNG picture, at twice the point size: the home
// screen or the switcher with a card per running application, the buttons of the switcher's
// container view drawn from their own images at their frames, and a status line that names
// the orientation and the set of button artwork in use.
#pragma once

#include <objc/runtime.h>

#include <string>
#include <vector>

namespace device {

struct ScreenPicture {
    // The screen in portrait, in points. In landscape (orientations 3 and 4) the picture is
    // drawn as the user then sees the screen: height wide and width tall.
    double width = 320;
    double height = 568;
    long orientation = 1;
    bool switcherShowing = false;
    std::vector<std::string> cards;     // the switcher's cards, in order
    std::vector<std::string> homeApps;  // the home screen's icons
    id container = nil;                 // its button subviews are drawn, frames in screen points
    std::string caption;                // shown in the status line, e.g. "iOS 8.4"
};

inline constexpr double kPictureScale = 2.0;

// The picture's PNG bytes.
std::string screenPng(const ScreenPicture& picture);

// "portrait", "upside-down", "landscape-right", "landscape-left" or "unknown".
std::string orientationName(long orientation);

}  // namespace device
