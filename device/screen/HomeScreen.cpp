// The home screen: a grid of icons with their names on the wallpaper, page dots, and the dock
// holding the first four applications installed, as a phone fresh from the box keeps them.
#include <algorithm>

#include "device/screen/Screens.h"

namespace device::screen {

namespace {

constexpr double kIcon = 60;
constexpr double kRowPitch = 88;
constexpr double kFirstRow = kStatusBarHeight + 7;
constexpr double kDockHeight = 96;
constexpr double kPageDotsRoom = 16;
constexpr std::size_t kDockSlots = 4;
constexpr double kLabelSize = 11;

struct Grid {
    int columns;
    int rows;
    double gap;  // between icons, and at either side
};

Grid gridFor(const Canvas& canvas) {
    const int columns = std::max(1, static_cast<int>((canvas.width - 16) / (kIcon + 16)));
    const double room = canvas.height - kDockHeight - kFirstRow - kPageDotsRoom - (kIcon + 16);
    const int rows = std::max(1, static_cast<int>(room / kRowPitch) + 1);
    return {columns, rows, (canvas.width - columns * kIcon) / (columns + 1)};
}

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

void drawDock(const Canvas& canvas, const std::vector<App>& apps, const Grid& grid) {
    const double top = canvas.height - kDockHeight;
    cairo_rectangle(canvas.cr, 0, top, canvas.width, kDockHeight);
    setColour(canvas.cr, {1, 1, 1, 0.25});
    cairo_fill(canvas.cr);
    const std::size_t count = std::min(apps.size(), kDockSlots);
    const double gap = (canvas.width - static_cast<double>(count) * kIcon) / (count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        drawLabelledIcon(canvas.cr, apps[i], gap + (kIcon + gap) * i, top + 9, kIcon + grid.gap);
    }
}

}  // namespace

void drawHomeScreen(const Canvas& canvas, const Scene& scene) {
    paintWallpaper(canvas);
    const Grid grid = gridFor(canvas);
    const std::vector<App>& apps = scene.installed;
    const std::size_t inDock = std::min(apps.size(), kDockSlots);
    const std::size_t perPage = static_cast<std::size_t>(grid.columns * grid.rows);
    const std::size_t onPages = apps.size() - inDock;
    for (std::size_t i = 0; i < std::min(onPages, perPage); ++i) {
        const double x = grid.gap + (kIcon + grid.gap) * static_cast<double>(i % grid.columns);
        const double y = kFirstRow + kRowPitch * static_cast<double>(i / grid.columns);
        drawLabelledIcon(canvas.cr, apps[inDock + i], x, y, kIcon + grid.gap);
    }
    drawPageDots(canvas, std::max<int>(1, static_cast<int>((onPages + perPage - 1) / perPage)));
    drawDock(canvas, apps, grid);
}

}  // namespace device::screen
