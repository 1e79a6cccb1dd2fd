// The home screen: a grid of icons with their names on the wallpaper, page dots, and the dock
// holding the first four applications installed, as a phone fresh from the box keeps them.
#include <algorithm>

#include "device/screen/Screens.h"

namespace device::screen {

namespace {

constexpr double kIcon = kHomeIcon;
constexpr double kLabelSize = 11;

// An icon with its name below, the name clipped to the icon's cell.
void drawLabelledIcon(cairo_t* cr, const App& app, double x, double y, double cellWidth) {
    drawAppIcon(cr, app, x, y, kIcon);
    useFont(cr, kLabelSize);
    drawText(cr, app.name, x + kIcon / 2, y + kIcon + 14, cellWidth - 4, Align::centre, kWhite);
}

void drawPageDots(const Canvas& canvas, int pages) {
    const double spacing = 16;
    const double y = canvas.height - kDockHeight - kPageDotsRoom / 2;
    const double first = canvas.width / 2 - spacing * (pages - 1) / 2;
    for (int page = 0; page < pages; ++page) {
        fillCircle(canvas.cr, first + spacing * page, y, 3.5,
                   page == 0 ? kWhite : Colour{1, 1, 1, 0.4});
    }
}

void drawDock(const Canvas& canvas) {
    cairo_rectangle(canvas.cr, 0, canvas.height - kDockHeight, canvas.width, kDockHeight);
    setColour(canvas.cr, {1, 1, 1, 0.25});
    cairo_fill(canvas.cr);
}

}  // namespace

void drawHomeScreen(const Canvas& canvas, const Scene& scene) {
    paintWallpaper(canvas);
    const HeldSize screen{canvas.width, canvas.height};
    const HomeGrid grid = homeGridOf(screen);
    const std::size_t perPage = static_cast<std::size_t>(grid.columns * grid.rows);
    const std::size_t onPages =
        scene.installed.size() - std::min(scene.installed.size(), kDockSlots);
    drawPageDots(canvas, std::max<int>(1, static_cast<int>((onPages + perPage - 1) / perPage)));
    drawDock(canvas);
    for (const IconPlace& place : homeIconPlaces(screen, scene.installed.size())) {
        drawLabelledIcon(canvas.cr, scene.installed[place.app], place.frame.x, place.frame.y,
                         kIcon + grid.gap);
    }
}

}  // namespace device::screen
