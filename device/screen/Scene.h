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
// The longest side of a screen, in points, that a picture is drawn of (its memory is bounded).
inline constexpr double kLargestSide = 2048;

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

// A switch of Control Center's panel; state 1 on, 0 off, -1 neither. Its glyph is the image its
// bundle ships (a template: only its alpha counts); without one the panel draws the title's
// initial.
struct Switch {
    std::string title;
    int state = 0;
    std::optional<Image> glyph;
};

struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

// One row of a page of the Settings application. `key` names what the row changes: the
// setting of a switch or text row, the bundle identifier of an application's row; a link row
// names the page it opens by its label.
struct SettingsRow {
    enum class Kind { toggle, text, link, app, plain };
    Kind kind = Kind::plain;
    std::string label;
    std::string key;
    bool on = false;   // a switch's state (toggle, app)
    std::string text;  // a text row's value
};

// A group of a grouped table: its header, its rows and its footer.
struct SettingsGroup {
    std::string header;
    std::vector<SettingsRow> rows;
    std::string footer;
};

// The page the Settings application shows: its title, the title of the page it goes back to
// ("" on the first page), its groups, and how far it is scrolled, in points.
struct SettingsPage {
    std::string title;
    std::string back;
    std::vector<SettingsGroup> groups;
    double scroll = 0;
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
    std::optional<App> front;              // the application in front; none: the home screen
    std::optional<SettingsPage> settings;  // the Settings application's page, when in front
    std::vector<App> installed;            // the home screen's icons, in install order
    std::vector<App> running;  // the switcher's cards after the home card, most recent first
    std::vector<std::string> recentContacts;  // the switcher generation's row above the cards
    std::vector<Button> buttons;              // shown only with the switcher
    bool controlCenterShowing = false;
    std::vector<Switch> switches;  // the switch host's, after Control Center's own
    std::string nowPlaying;        // the name of the application whose media plays; "": none
    bool mediaPlaying = false;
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
