// Control Center over the lower part of the screen, as iOS 7 and iOS 8 draw it: the grabber, the
// row of switches (Control Center's own, then the switch host's, each with its glyph), the
// brightness slider, the media controls with the volume, AirDrop and the four quick-launch
// buttons. iOS 7 rings a switch that is off; iOS 8 fills it, and parts its sections with lines.
#include <cmath>
#include <functional>

#include "device/screen/ControlCenterLayout.h"
#include "device/screen/Screens.h"

namespace device::screen {

namespace {

constexpr double kPi = 3.141592653589793;
const Colour kPanelText{0.2, 0.2, 0.22};
const Colour kQuiet{0.45, 0.45, 0.48};

struct Look {
    bool ringed;  // iOS 7: a switch that is off is a ring, not a disc
    Colour panel;
};

Look lookFor(Generation generation) {
    if (generation == Generation::slider) return {true, {0.96, 0.96, 0.97}};
    return {false, {0.90, 0.90, 0.92}};
}

Rect centreSquare(const Rect& circle, double side) {
    return {circle.x + (circle.width - side) / 2, circle.y + (circle.height - side) / 2, side,
            side};
}

// ---- Glyphs of Control Center's own switches, each drawn in the square `b` (side `s`).

using Glyph = std::function<void(cairo_t*, const Rect&)>;

struct Point {
    double x, y;  // as fractions of the square's side
};

// A path through the points of the square `b`.
void pathThrough(cairo_t* cr, const Rect& b, std::initializer_list<Point> points) {
    cairo_new_path(cr);
    for (const Point& point : points)
        cairo_line_to(cr, b.x + b.width * point.x, b.y + b.width * point.y);
}

void airplaneGlyph(cairo_t* cr, const Rect& b) {
    pathThrough(cr, b,
                {{0.5, 0.05},
                 {0.58, 0.38},
                 {0.95, 0.58},
                 {0.58, 0.54},
                 {0.56, 0.8},
                 {0.68, 0.95},
                 {0.32, 0.95},
                 {0.44, 0.8},
                 {0.42, 0.54},
                 {0.05, 0.58},
                 {0.42, 0.38}});
    cairo_close_path(cr);
    cairo_fill(cr);
}

void wifiGlyph(cairo_t* cr, const Rect& b) {
    const double s = b.width;
    const double cx = b.x + s / 2;
    const double cy = b.y + s * 0.85;
    cairo_set_line_width(cr, s * 0.1);
    for (double radius : {0.3, 0.55, 0.8}) {
        cairo_arc(cr, cx, cy, s * radius * 0.85, -kPi * 0.75, -kPi * 0.25);
        cairo_stroke(cr);
    }
    cairo_arc(cr, cx, cy, s * 0.08, 0, 2 * kPi);
    cairo_fill(cr);
}

void bluetoothGlyph(cairo_t* cr, const Rect& b) {
    cairo_set_line_width(cr, b.width * 0.09);
    pathThrough(cr, b,
                {{0.25, 0.3}, {0.72, 0.7}, {0.5, 0.92}, {0.5, 0.08}, {0.72, 0.3}, {0.25, 0.7}});
    cairo_stroke(cr);
}

void moonGlyph(cairo_t* cr, const Rect& b) {
    const double s = b.width;
    cairo_arc(cr, b.x + s * 0.5, b.y + s * 0.5, s * 0.4, 0, 2 * kPi);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, b.x + s * 0.72, b.y + s * 0.34, s * 0.34, 0, -2 * kPi);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void rotationLockGlyph(cairo_t* cr, const Rect& b) {
    const double s = b.width;
    cairo_set_line_width(cr, s * 0.08);
    cairo_arc(cr, b.x + s * 0.5, b.y + s * 0.5, s * 0.42, -kPi * 0.35, kPi * 1.5);
    cairo_stroke(cr);
    cairo_rectangle(cr, b.x + s * 0.33, b.y + s * 0.47, s * 0.34, s * 0.25);
    cairo_fill(cr);
    cairo_arc(cr, b.x + s * 0.5, b.y + s * 0.47, s * 0.11, kPi, 2 * kPi);
    cairo_stroke(cr);
}

const Glyph kBuiltInGlyphs[kBuiltInToggles] = {airplaneGlyph, wifiGlyph, bluetoothGlyph, moonGlyph,
                                               rotationLockGlyph};
// Control Center's own switches as a phone shows them out of the box: Wi-Fi and Bluetooth on.
const int kBuiltInStates[kBuiltInToggles] = {0, 1, 1, 0, 0};

// A switch: a white disc when on (its glyph in blue); when off a ring (iOS 7) or a dark disc
// (iOS 8) with a white glyph; grey when its state is neither.
void drawToggle(cairo_t* cr, const Look& look, const Rect& circle, int state,
                const std::function<void(Colour)>& glyph) {
    cairo_new_path(cr);
    const double r = circle.width / 2;
    const double cx = circle.x + r;
    const double cy = circle.y + r;
    Colour glyphColour = kWhite;
    if (state == 1) {
        fillCircle(cr, cx, cy, r, kWhite);
        glyphColour = kSystemBlue;
    } else if (state == 0 && look.ringed) {
        setColour(cr, kPanelText);
        cairo_set_line_width(cr, 1);
        cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * kPi);
        cairo_stroke(cr);
        glyphColour = kPanelText;
    } else {
        fillCircle(cr, cx, cy, r, state == 0 ? Colour{0.33, 0.33, 0.36, 0.9} : kQuiet);
    }
    glyph(glyphColour);
}

void drawHostToggle(cairo_t* cr, const Look& look, const Rect& circle, const Switch& entry) {
    drawToggle(cr, look, circle, entry.state, [&](Colour colour) {
        if (entry.glyph) {
            drawTemplateCentred(cr, *entry.glyph, circle, colour);
            return;
        }
        useFont(cr, circle.width * 0.45, Weight::bold);
        drawText(cr, initialOf(entry.title), circle.x + circle.width / 2,
                 circle.y + circle.height * 0.66, circle.width, Align::centre, colour);
    });
}

void drawToggles(cairo_t* cr, const Look& look, const ControlCenterLayout& layout,
                 const Scene& scene) {
    for (std::size_t i = 0; i < layout.toggles.size(); ++i) {
        const Rect& circle = layout.toggles[i];
        if (i >= kBuiltInToggles) {
            drawHostToggle(cr, look, circle, scene.switches[i - kBuiltInToggles]);
            continue;
        }
        drawToggle(cr, look, circle, kBuiltInStates[i], [&](Colour colour) {
            setColour(cr, colour);
            kBuiltInGlyphs[i](cr, centreSquare(circle, circle.width * 0.5));
        });
    }
}

// A slider's track from `left` to `right`, filled to `fraction`, with its knob.
void drawSlider(cairo_t* cr, double left, double right, double y, double fraction) {
    const double knob = left + (right - left) * fraction;
    fillRoundedRect(cr, {left, y - 1.5, right - left, 3}, 1.5, {0.7, 0.7, 0.73});
    fillRoundedRect(cr, {left, y - 1.5, knob - left, 3}, 1.5, {0.25, 0.25, 0.28});
    fillCircle(cr, knob, y, 11, kWhite);
    setColour(cr, {0.6, 0.6, 0.63});
    cairo_set_line_width(cr, 0.5);
    cairo_arc(cr, knob, y, 11, 0, 2 * kPi);
    cairo_stroke(cr);
}

// The brightness slider between a small sun and a large one.
void drawBrightness(cairo_t* cr, const Rect& row) {
    const double y = row.y + row.height / 2;
    drawSlider(cr, row.x + 44, row.x + row.width - 44, y, 0.6);
    fillCircle(cr, row.x + 24, y, 4, kQuiet);
    fillCircle(cr, row.x + row.width - 24, y, 7, kQuiet);
}

void triangle(cairo_t* cr, double tipX, double y, double size, double direction) {
    cairo_move_to(cr, tipX, y);
    cairo_line_to(cr, tipX - direction * size, y - size * 0.6);
    cairo_line_to(cr, tipX - direction * size, y + size * 0.6);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The title of what plays (or "Not Playing"), previous, play or pause, next, and the volume.
void drawMedia(cairo_t* cr, const Rect& media, const Scene& scene) {
    const double cx = media.x + media.width / 2;
    useFont(cr, 13, Weight::bold);
    drawText(cr, scene.nowPlaying.empty() ? "Not Playing" : scene.nowPlaying, cx, media.y + 16,
             media.width - 32, Align::centre, scene.nowPlaying.empty() ? kQuiet : kPanelText);
    const double y = media.y + 50;
    setColour(cr, kPanelText);
    triangle(cr, cx - 58, y, 12, -1);
    triangle(cr, cx - 70, y, 12, -1);
    triangle(cr, cx + 58, y, 12, 1);
    triangle(cr, cx + 70, y, 12, 1);
    if (scene.mediaPlaying) {
        cairo_rectangle(cr, cx - 8, y - 11, 5, 22);
        cairo_rectangle(cr, cx + 3, y - 11, 5, 22);
        cairo_fill(cr);
    } else {
        triangle(cr, cx + 10, y, 20, 1);
    }
    drawSlider(cr, media.x + 44, media.x + media.width - 44, media.y + 92, 0.45);
    fillCircle(cr, media.x + 24, media.y + 92, 4, kQuiet);
    fillCircle(cr, media.x + media.width - 24, media.y + 92, 7, kQuiet);
}

void drawAirDrop(cairo_t* cr, const Rect& row, Generation generation) {
    fillRoundedRect(cr, row, 8, {0.8, 0.8, 0.83, 0.6});
    const double y = row.y + row.height / 2;
    setColour(cr, kPanelText);
    cairo_set_line_width(cr, 1.5);
    for (double radius : {4.0, 8.0}) {
        cairo_arc(cr, row.x + row.width / 2 - 50, y, radius, -kPi * 0.8, kPi * 0.8 - 2 * kPi);
        cairo_stroke(cr);
    }
    useFont(cr, 14);
    const std::string title = generation == Generation::slider ? "AirDrop" : "AirDrop: Off";
    drawText(cr, title, row.x + row.width / 2 - 36, y + 5, row.width / 2 + 36, Align::left,
             kPanelText);
}

// Flashlight, timer, calculator and camera.
void drawQuickLaunch(cairo_t* cr, const Look& look, const ControlCenterLayout& layout) {
    for (std::size_t i = 0; i < layout.quickLaunch.size(); ++i) {
        const Rect& circle = layout.quickLaunch[i];
        drawToggle(cr, look, circle, 0, [&](Colour colour) {
            const Rect b = centreSquare(circle, circle.width * 0.46);
            cairo_new_path(cr);
            setColour(cr, colour);
            cairo_set_line_width(cr, 1.5);
            if (i == 0) {
                cairo_rectangle(cr, b.x + b.width * 0.3, b.y + b.height * 0.35, b.width * 0.4,
                                b.height * 0.65);
                cairo_fill(cr);
                cairo_rectangle(cr, b.x + b.width * 0.2, b.y, b.width * 0.6, b.height * 0.3);
            } else if (i == 1) {
                cairo_arc(cr, b.x + b.width / 2, b.y + b.height / 2, b.width / 2, 0, 2 * kPi);
                cairo_move_to(cr, b.x + b.width / 2, b.y + b.height / 2);
                cairo_line_to(cr, b.x + b.width / 2, b.y + b.height * 0.15);
            } else if (i == 2) {
                for (int row = 0; row < 3; ++row)
                    for (int col = 0; col < 3; ++col)
                        cairo_rectangle(cr, b.x + col * b.width / 3 + 1,
                                        b.y + row * b.height / 3 + 1, b.width / 3 - 2,
                                        b.height / 3 - 2);
            } else {
                cairo_rectangle(cr, b.x, b.y + b.height * 0.2, b.width, b.height * 0.7);
                cairo_new_sub_path(cr);
                cairo_arc(cr, b.x + b.width / 2, b.y + b.height * 0.55, b.width * 0.22, 0, 2 * kPi);
            }
            cairo_stroke(cr);
        });
    }
}

void separator(cairo_t* cr, double x, double y, double width) {
    cairo_rectangle(cr, x + 12, y, width - 24, 0.5);
    setColour(cr, {0.7, 0.7, 0.73});
    cairo_fill(cr);
}

}  // namespace

void drawControlCenter(const Canvas& canvas, const Scene& scene) {
    cairo_t* cr = canvas.cr;
    const Look look = lookFor(scene.generation);
    const ControlCenterLayout layout =
        controlCenterLayout(canvas.width, canvas.height, scene.switches.size());
    setColour(cr, {0, 0, 0, 0.3});
    cairo_paint(cr);
    cairo_rectangle(cr, layout.panel.x, layout.panel.y, layout.panel.width, layout.panel.height);
    setColour(cr, look.panel);
    cairo_fill(cr);
    fillRoundedRect(cr, {canvas.width / 2 - 18, layout.panel.y + 7, 36, 5}, 2.5,
                    {0.65, 0.65, 0.68});
    drawToggles(cr, look, layout, scene);
    drawBrightness(cr, layout.brightness);
    drawMedia(cr, layout.media, scene);
    drawAirDrop(cr, layout.airDrop, scene.generation);
    drawQuickLaunch(cr, look, layout);
    if (look.ringed) return;
    separator(cr, layout.brightness.x, layout.brightness.y - 3, layout.brightness.width);
    separator(cr, layout.media.x, layout.media.y - 3, layout.media.width);
    separator(cr, layout.brightness.x, layout.quickLaunch.front().y - 14, layout.brightness.width);
}

}  // namespace device::screen
