// The screen library's entry point: draws a scene layer by layer at twice the point size, or
// the switcher's whole strips of cards side by side, and encodes it as PNG.
#include <memory>
#include <sstream>

#include "device/screen/Screens.h"
#include "host/UIKitCalls.h"

namespace device::screen {

namespace {

// The largest screen side drawn, in points: a bigger picture would take memory for nothing
// a phone has.

// The full screen under everything else, and the status bar style that goes over it.
StatusBarStyle drawBaseScreen(const Canvas& canvas, const Scene& scene) {
    if (scene.locked) {
        drawLockScreen(canvas, scene);
    } else if (scene.switcherShowing) {
        scene.generation == Generation::switcher ? drawSwitcher(canvas, scene)
                                                 : drawSlider(canvas, scene);
        drawButtons(canvas, scene);
    } else if (scene.settings) {
        drawSettingsScreen(canvas, *scene.settings);
        return StatusBarStyle::dark;
    } else if (scene.front) {
        drawAppScreen(canvas, *scene.front);
        return StatusBarStyle::dark;
    } else {
        drawHomeScreen(canvas, scene);
    }
    return StatusBarStyle::light;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* png = static_cast<std::vector<unsigned char>*>(closure);
    png->insert(png->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Between two strips set side by side, in points.
constexpr double kStripGap = 16;

// The strips of a whole-strip picture, left to right: the earlier ones, then the scene's own.
std::vector<const Scene*> stripsOf(const Scene& scene) {
    std::vector<const Scene*> strips;
    for (const Scene& earlier : scene.earlier) strips.push_back(&earlier);
    strips.push_back(&scene);
    return strips;
}

// The picture's width in points: the screen's, or that of the strips with their gaps.
double pictureWidth(const Canvas& screen, const Scene& scene) {
    if (!scene.wholeStrip) return screen.width;
    double width = -kStripGap;
    for (const Scene* strip : stripsOf(scene)) width += wholeStripWidth(screen, *strip) + kStripGap;
    return width;
}

void drawScreen(const Canvas& canvas, const Scene& scene) {
    drawStatusBar(canvas, scene, drawBaseScreen(canvas, scene));
    if (scene.controlCenterShowing) drawControlCenter(canvas, scene);
    if (scene.alert) drawAlert(canvas, *scene.alert);
}

// Each strip's switcher, its cards laid at the screen's proportions, clipped to its own width.
void drawStrips(const Canvas& canvas, const Scene& scene) {
    cairo_paint(canvas.cr);  // black in the gaps
    double left = 0;
    for (const Scene* strip : stripsOf(scene)) {
        const double width = wholeStripWidth(canvas, *strip);
        cairo_save(canvas.cr);
        cairo_translate(canvas.cr, left, 0);
        cairo_rectangle(canvas.cr, 0, 0, width, canvas.height);
        cairo_clip(canvas.cr);
        strip->generation == Generation::switcher ? drawSwitcher(canvas, *strip)
                                                  : drawSlider(canvas, *strip);
        cairo_restore(canvas.cr);
        left += width + kStripGap;
    }
}

bool draw(const Scene& scene, std::vector<unsigned char>* png, std::string* error) {
    if (!(scene.width >= 1 && scene.width <= kLargestSide && scene.height >= 1 &&
          scene.height <= kLargestSide)) {
        std::ostringstream message;
        message << "cannot draw a screen of " << scene.width << " x " << scene.height
                << " points: each side must be 1 to " << kLargestSide;
        *error = message.str();
        return false;
    }
    const bool landscape = host::isLandscape(scene.orientation);
    const Canvas size{nullptr, landscape ? scene.height : scene.width,
                      landscape ? scene.width : scene.height};
    const double width = pictureWidth(size, scene);
    // A picture of strips takes at most the memory of the largest screen.
    if (width * size.height > kLargestSide * kLargestSide) {
        std::ostringstream message;
        message << "cannot draw strips " << width << " points wide: at most "
                << kLargestSide * kLargestSide / size.height << " for this screen";
        *error = message.str();
        return false;
    }
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * kScale),
                                   static_cast<int>(size.height * kScale)),
        cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                          cairo_destroy);
    cairo_scale(cr.get(), kScale, kScale);
    const Canvas canvas{cr.get(), size.width, size.height};
    scene.wholeStrip ? drawStrips(canvas, scene) : drawScreen(canvas, scene);
    png->clear();
    const cairo_status_t status =
        cairo_surface_write_to_png_stream(surface.get(), appendBytes, png);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = std::string("cannot draw the screen: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace
}  // namespace device::screen

extern "C" bool ferrowickDrawScene(const device::screen::Scene& scene,
                                   std::vector<unsigned char>* png, std::string* error) {
    return device::screen::draw(scene, png, error);
}
