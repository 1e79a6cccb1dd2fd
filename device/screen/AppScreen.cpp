// An application in front: its screen as the device imagines it, a navigation bar with the
// application's name over a white page that shows its icon.
#include "device/screen/Screens.h"

namespace device::screen {

void drawAppScreen(const Canvas& canvas, const App& app) {
    cairo_t* cr = canvas.cr;
    setColour(cr, kWhite);
    cairo_paint(cr);
    constexpr double kNavigationBar = kStatusBarHeight + 44;
    cairo_rectangle(cr, 0, 0, canvas.width, kNavigationBar);
    setColour(cr, {0.97, 0.97, 0.97});
    cairo_fill(cr);
    cairo_rectangle(cr, 0, kNavigationBar - 0.5, canvas.width, 0.5);
    setColour(cr, {0.7, 0.7, 0.72});
    cairo_fill(cr);
    useFont(cr, 17, Weight::bold);
    drawText(cr, app.name, canvas.width / 2, kStatusBarHeight + 28, canvas.width - 32,
             Align::centre, kBlack);
    const double icon = std::min(120.0, canvas.width / 3);
    const double middle = kNavigationBar + (canvas.height - kNavigationBar) / 2;
    drawAppIcon(cr, app, (canvas.width - icon) / 2, middle - icon / 2 - 20, icon);
    useFont(cr, 15);
    drawText(cr, app.name, canvas.width / 2, middle + icon / 2 + 10, canvas.width - 32,
             Align::centre, {0.45, 0.45, 0.48});
}

}  // namespace device::screen
