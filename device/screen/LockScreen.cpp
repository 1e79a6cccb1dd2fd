// The lock screen: the time large and the date under it over the wallpaper, and "slide to
// unlock" near the bottom.
#include <array>
#include <chrono>
#include <cmath>

#include "device/screen/Screens.h"

namespace device::screen {

namespace {

std::string dateOfDay(double clockSeconds) {
    using namespace std::chrono;
    const long dayNumber = static_cast<long>(std::floor((kClockStart + clockSeconds) / 86400));
    const sys_days day = sys_days{year{2014} / September / 9} + days{dayNumber};
    static constexpr std::array<const char*, 7> kWeekdays = {
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static constexpr std::array<const char*, 12> kMonths = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    const year_month_day date{day};
    return std::string(kWeekdays[weekday{day}.c_encoding()]) + ", " +
           std::to_string(static_cast<unsigned>(date.day())) + " " +
           kMonths[static_cast<unsigned>(date.month()) - 1];
}

}  // namespace

void drawLockScreen(const Canvas& canvas, const Scene& scene) {
    cairo_t* cr = canvas.cr;
    paintWallpaper(canvas);
    setColour(cr, {0, 0, 0, 0.2});
    cairo_paint(cr);
    const bool portrait = canvas.height > canvas.width;
    const double timeBaseline = kStatusBarHeight + (portrait ? 96 : 76);
    useFont(cr, portrait ? 84 : 72);
    drawText(cr, timeOfDay(scene.clockSeconds, false), canvas.width / 2, timeBaseline,
             canvas.width - 16, Align::centre, kWhite);
    useFont(cr, 18);
    drawText(cr, dateOfDay(scene.clockSeconds), canvas.width / 2, timeBaseline + 30,
             canvas.width - 16, Align::centre, kWhite);
    useFont(cr, 22);
    drawText(cr, "slide to unlock \u203A", canvas.width / 2, canvas.height - 52, canvas.width - 16,
             Align::centre, {1, 1, 1, 0.85});
}

}  // namespace device::screen
