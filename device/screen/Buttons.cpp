// The buttons of the switcher's container view: each shows its image centred in its frame at
// the image's size in points, as UIKit does; one without an image is outlined, so that it can
// still be found.
#include "device/screen/Screens.h"

namespace device::screen {

void drawButtons(const Canvas& canvas, const Scene& scene) {
    cairo_t* cr = canvas.cr;
    for (const Button& button : scene.buttons) {
        if (button.image) {
            drawImageCentred(cr, *button.image, button.frame);
            continue;
        }
        const double dashes[] = {3, 2};
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_set_line_width(cr, 1);
        setColour(cr, {1, 0.8, 0});
        cairo_rectangle(cr, button.frame.x + 0.5, button.frame.y + 0.5, button.frame.width - 1,
                        button.frame.height - 1);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

}  // namespace device::screen
