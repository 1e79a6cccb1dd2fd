// The status bar along the top of every screen: signal and carrier on the left, the time in the
// middle (a padlock on the lock screen, the safe-mode notice in safe mode), the battery on the
// right.
#include <cmath>
#include <numbers>

#include "device/screen/Screens.h"

namespace device::screen {

namespace {

void drawSignal(cairo_t* cr, Colour colour) {
    for (int bar = 0; bar < 5; ++bar) fillCircle(cr, 8.5 + 6.5 * bar, 10, 2.75, colour);
    useFont(cr, 12);
    drawText(cr, "Carrier", 42, 14.5, 80, Align::left, colour);
}

void drawPadlock(cairo_t* cr, double centreX, Colour colour) {
    setColour(cr, colour);
    cairo_set_line_width(cr, 1.5);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centreX, 8, 3, std::numbers::pi, 0);
    cairo_stroke(cr);
    fillRoundedRect(cr, {centreX - 5, 8, 10, 7.5}, 1, colour);
}

void drawBattery(const Canvas& canvas, Colour colour) {
    cairo_t* cr = canvas.cr;
    const double right = canvas.width - 6;
    setColour(cr, colour);
    cairo_set_line_width(cr, 1);
    roundedRect(cr, {right - 25.5, 5.5, 22, 10}, 2);
    cairo_stroke(cr);
    fillRoundedRect(cr, {right - 24, 7, 19, 7}, 1, colour);
    fillRoundedRect(cr, {right - 2.5, 8.5, 2, 4}, 1, colour);
    useFont(cr, 12);
    drawText(cr, "100%", right - 30, 14.5, 40, Align::right, colour);
}

// In the substrate's safe mode the middle of the bar says so on every screen, in place of the
// time, until SpringBoard is restarted.
void drawSafeModeNotice(const Canvas& canvas) {
    constexpr Colour kAmber{1, 0.8, 0};
    constexpr double kWidth = 130;
    fillRoundedRect(canvas.cr, {(canvas.width - kWidth) / 2, 2, kWidth, 16}, 8, kAmber);
    useFont(canvas.cr, 12, Weight::bold);
    drawText(canvas.cr, "Safe Mode", canvas.width / 2, 14.5, kWidth, Align::centre, kBlack);
}

}  // namespace

std::string timeOfDay(double clockSeconds, bool withPeriod) {
    const long seconds = kClockStart + static_cast<long>(std::floor(clockSeconds));
    const long hour = seconds / 3600 % 24;
    const long minute = seconds / 60 % 60;
    std::string text = std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":" +
                       (minute < 10 ? "0" : "") + std::to_string(minute);
    if (withPeriod) text += hour < 12 ? " AM" : " PM";
    return text;
}

void drawStatusBar(const Canvas& canvas, const Scene& scene, StatusBarStyle style) {
    const Colour colour = style == StatusBarStyle::light ? kWhite : kBlack;
    drawSignal(canvas.cr, colour);
    if (scene.safeMode) {
        drawSafeModeNotice(canvas);
    } else if (scene.locked) {
        drawPadlock(canvas.cr, canvas.width / 2, colour);
    } else {
        useFont(canvas.cr, 12, Weight::bold);
        drawText(canvas.cr, timeOfDay(scene.clockSeconds, true), canvas.width / 2, 14.5, 100,
                 Align::centre, colour);
    }
    drawBattery(canvas, colour);
}

}  // namespace device::screen
