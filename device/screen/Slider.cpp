// The slider generation's switcher: larger cards over the lightly darkened wallpaper, each with
// its application's icon below it and the name under the icon; no contacts row.
#include "device/screen/Screens.h"

namespace device::screen {

namespace {

constexpr double kIcon = 44;

void drawIconBelow(cairo_t* cr, const App& app, const Rect& card) {
    const double top = card.y + card.height + 18;
    drawAppIcon(cr, app, card.x + (card.width - kIcon) / 2, top, kIcon);
    useFont(cr, 12);
    drawText(cr, app.name, card.x + card.width / 2, top + kIcon + 16, card.width, Align::centre,
             kWhite);
}

}  // namespace

void drawSlider(const Canvas& canvas, const Scene& scene) {
    paintWallpaper(canvas);
    setColour(canvas.cr, {0, 0, 0, 0.25});
    cairo_paint(canvas.cr);
    const bool portrait = canvas.height > canvas.width;
    const double cardTop = kStatusBarHeight + (portrait ? 36 : 14);
    const double cardBottom = cardTop + canvas.height * kSliderCardScale;
    const CardStrip strip{kSliderCardScale, cardTop, cardBottom + 18 + kIcon + 28};
    drawCardStrip(canvas, scene, strip);
    for (const CardPlace& card : cardsInView(canvas, scene, strip)) {
        if (card.app) drawIconBelow(canvas.cr, *card.app, card.frame);
    }
}

}  // namespace device::screen
