// What the device's screen shows at one moment, as plain data: the device fills it in from its
// SpringBoard, UIKit and switch host, and the screen library (libFerrowickScreen.so, opened the
// first time the device draws) turns it into a picture. Nothing here refers to a runtime object,
// so the library needs neither the runtime nor the device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/Platform.h"

namespace device::screen {

// Pictures are drawn at twice the point size, as a Retina phone shows them.
inline constexpr double kScale = 2.0;

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Straight (not premultiplied) RGBA, row by row; `scale` pixels per point.
struct Image {
    int pixelWidth = 0;
    int pixelHeight = 0;
    double scale = 1;
    std::vector<std::uint8_t> rgba;
};

struct App {
    std::string bundleId;
    std::string name;
};

// A button of the switcher's container view: its frame in screen points (as the user sees the
// screen) and its normal-state image, when it has one.
struct Button {
    Rect frame;
    std::optional<Image> image;
};

// A switch of Control Center's panel; state 1 on, 0 off, -1 neither.
struct Switch {
    std::string title;
    int state = 0;
};

struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

using Generation = host::Generation;

struct Scene {
    // The screen in portrait, in points; in landscape (orientations 3 and 4) the picture is
    // height wide and width tall.
    double width = 320;
    double height = 568;
    long orientation = 1;
    Generation generation = Generation::switcher;
    double clockSeconds = 0;  // the virtual clock, shown as the time of day
    bool locked = false;
    bool switcherShowing = false;
    std::optional<App> front;    // the application in front; none: the home screen
    std::vector<App> installed;  // the home screen's icons, in install order
    std::vector<App> running;    // the switcher's cards after the home card, most recent first
    std::vector<std::string> recentContacts;  // the switcher generation's row above the cards
    std::vector<Button> buttons;              // shown only with the switcher
    bool controlCenterShowing = false;
    std::vector<Switch> switches;
    std::optional<Alert> alert;
    // The picture shows the switcher's whole strip of cards, every card in view, instead of the
    // screen; `earlier` holds strips drawn before, set to its left in order (the strip before a
    // kill beside the strip after it).
    bool wholeStrip = false;
    std::vector<Scene> earlier;
};

// The library's one entry point, found with dlsym under this name: draws the scene as PNG bytes,
// or answers false with *error set.
inline constexpr const char* kDrawEntryName = "ferrowickDrawScene";
using DrawEntry = bool (*)(const Scene& scene, std::vector<unsigned char>* png, std::string* error);

}  // namespace device::screen
