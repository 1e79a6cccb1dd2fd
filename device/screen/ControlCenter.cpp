// Control Center over the lower part of the screen: the grabber, the row of switches (white when
// on, dark when off, grey when neither) with their titles and states under them, and the
// brightness slider, above the row of the four shortcut buttons.
#include <algorithm>

#include "device/screen/Screens.h"

namespace device::screen {

namespace {

constexpr double kToggleDiameter = 54;
constexpr double kTogglePitch = 64;
constexpr double kPanelHeight = 290;
const Colour kPanelText{0.2, 0.2, 0.22};

struct ToggleLook {
    Colour fill;
    Colour glyph;
    const char* stateText;
};

ToggleLook lookOf(int state) {
    if (state == 1) return {kWhite, kSystemBlue, "On"};
    if (state == 0) return {{0.33, 0.33, 0.36, 0.9}, kWhite, "Off"};
    return {{0.72, 0.72, 0.75}, kWhite, "Unknown"};
}

void drawToggle(cairo_t* cr, const Switch& entry, double centreX, double top) {
    const ToggleLook look = lookOf(entry.state);
    const double centreY = top + kToggleDiameter / 2;
    fillCircle(cr, centreX, centreY, kToggleDiameter / 2, look.fill);
    setColour(cr, {0.6, 0.6, 0.63});
    cairo_set_line_width(cr, 0.5);
    cairo_arc(cr, centreX, centreY, kToggleDiameter / 2, 0, 2 * 3.141592653589793);
    cairo_stroke(cr);
    useFont(cr, 24, Weight::bold);
    drawText(cr, initialOf(entry.title), centreX, centreY + 8.5, kToggleDiameter, Align::centre,
             look.glyph);
    useFont(cr, 11);
    drawText(cr, entry.title, centreX, top + kToggleDiameter + 15, kTogglePitch - 4, Align::centre,
             kPanelText);
    drawText(cr, look.stateText, centreX, top + kToggleDiameter + 29, kTogglePitch - 4,
             Align::centre, {0.45, 0.45, 0.48});
}

void drawBrightness(cairo_t* cr, double width, double y) {
    fillRoundedRect(cr, {44, y - 1.5, width - 88, 3}, 1.5, {0.7, 0.7, 0.73});
    fillRoundedRect(cr, {44, y - 1.5, (width - 88) * 0.6, 3}, 1.5, {0.25, 0.25, 0.28});
    fillCircle(cr, 44 + (width - 88) * 0.6, y, 11, kWhite);
    fillCircle(cr, 24, y, 4, {0.45, 0.45, 0.48});
    fillCircle(cr, width - 24, y, 6, {0.45, 0.45, 0.48});
}

void separatorAt(const Canvas& canvas, double y) {
    cairo_rectangle(canvas.cr, 0, y, canvas.width, 0.5);
    setColour(canvas.cr, {0.75, 0.75, 0.78});
    cairo_fill(canvas.cr);
}

// Flashlight, timer, calculator and camera: plain round buttons, as they do nothing here.
void drawShortcuts(const Canvas& canvas, double separator) {
    separatorAt(canvas, separator);
    const double pitch = canvas.width / 4;
    for (int i = 0; i < 4; ++i)
        fillCircle(canvas.cr, pitch * (i + 0.5), separator + 46, 22, {0.8, 0.8, 0.83});
}

}  // namespace

void drawControlCenter(const Canvas& canvas, const Scene& scene) {
    cairo_t* cr = canvas.cr;
    setColour(cr, {0, 0, 0, 0.3});
    cairo_paint(cr);
    const double top = std::max(kStatusBarHeight, canvas.height - kPanelHeight);
    cairo_rectangle(cr, 0, top, canvas.width, canvas.height - top);
    setColour(cr, {0.94, 0.94, 0.96});
    cairo_fill(cr);
    fillRoundedRect(cr, {canvas.width / 2 - 18, top + 6, 36, 5}, 2.5, {0.65, 0.65, 0.68});
    const double rowTop = top + 26;
    const std::size_t fit =
        std::max<std::size_t>(1, static_cast<std::size_t>(canvas.width / kTogglePitch));
    const std::size_t count = std::min(fit, scene.switches.size());
    const double firstCentre = (canvas.width - kTogglePitch * count) / 2 + kTogglePitch / 2;
    for (std::size_t i = 0; i < count; ++i)
        drawToggle(cr, scene.switches[i], firstCentre + kTogglePitch * i, rowTop);
    if (scene.switches.empty()) {
        useFont(cr, 13);
        drawText(cr, "No switches", canvas.width / 2, rowTop + kToggleDiameter / 2 + 5,
                 canvas.width - 32, Align::centre, kPanelText);
    }
    const double separator = rowTop + kToggleDiameter + 42;
    separatorAt(canvas, separator);
    drawBrightness(cr, canvas.width, separator + 28);
    drawShortcuts(canvas, separator + 56);
}

}  // namespace device::screen
