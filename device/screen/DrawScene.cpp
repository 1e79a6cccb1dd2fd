// The screen library's entry point: draws a scene layer by layer at twice the point size and
// encodes it as PNG.
#include <memory>
#include <sstream>

#include "device/screen/Screens.h"
#include "host/UIKit.h"

namespace device::screen {

namespace {

// The largest screen side drawn, in points: a bigger picture would take memory for nothing
// a phone has.
constexpr double kLargestSide = 2048;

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
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width * kScale),
                                   static_cast<int>(size.height * kScale)),
        cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                          cairo_destroy);
    cairo_scale(cr.get(), kScale, kScale);
    const Canvas canvas{cr.get(), size.width, size.height};
    drawStatusBar(canvas, scene, drawBaseScreen(canvas, scene));
    if (scene.controlCenterShowing) drawControlCenter(canvas, scene);
    if (scene.alert) drawAlert(canvas, *scene.alert);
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
