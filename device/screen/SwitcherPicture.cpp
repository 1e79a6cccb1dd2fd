// The switcher generation's switcher: over the darkened wallpaper, a row of recent contacts on
// top, then the cards, each with its application's icon and name above it.
#include "device/screen/Screens.h"

namespace device::screen {

namespace {

constexpr double kContactPitch = 64;
constexpr double kCardIcon = kCardLabelIcon;
const Colour kDimText{0.75, 0.75, 0.78};

// "ML" for "Mara Lind".
std::string initialsOf(const std::string& name) {
    const std::size_t space = name.find(' ');
    std::string initials = initialOf(name);
    if (space != std::string::npos) initials += initialOf(name.substr(space + 1));
    return initials;
}

void drawContacts(const Canvas& canvas, const std::vector<std::string>& contacts) {
    cairo_t* cr = canvas.cr;
    useFont(cr, 12);
    drawText(cr, "RECENTS", 16, kContactsTop - 8, canvas.width - 32, Align::left, kDimText);
    const std::size_t fit = static_cast<std::size_t>((canvas.width - 8) / kContactPitch);
    const std::size_t count = std::min(fit, contacts.size());
    const double firstCentre = (canvas.width - kContactPitch * count) / 2 + kContactPitch / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const double centreX = firstCentre + kContactPitch * static_cast<double>(i);
        const double centreY = kContactsTop + kContactDiameter / 2;
        fillCircle(cr, centreX, centreY, kContactDiameter / 2, {0.55, 0.57, 0.62});
        useFont(cr, 19);
        drawText(cr, initialsOf(contacts[i]), centreX, centreY + 7, kContactDiameter, Align::centre,
                 kWhite);
        useFont(cr, 11);
        const std::string firstName = contacts[i].substr(0, contacts[i].find(' '));
        drawText(cr, firstName, centreX, kContactsTop + kContactDiameter + 14, kContactPitch - 6,
                 Align::centre, kWhite);
    }
}

// The icon and the name, side by side and centred over the card; the name is clipped to the
// card's width.
void drawCardLabel(cairo_t* cr, const App& app, const Rect& card) {
    constexpr double kSpacing = 6;
    useFont(cr, 13);
    const std::string name = fitted(cr, app.name, card.width - kCardIcon - kSpacing);
    const double width = kCardIcon + kSpacing + textWidth(cr, name);
    const double left = card.x + (card.width - width) / 2;
    drawAppIcon(cr, app, left, kCardLabelTop, kCardIcon);
    useFont(cr, 13);
    drawText(cr, name, left + kCardIcon + kSpacing, kCardLabelTop + 19, card.width, Align::left,
             kWhite);
}

}  // namespace

void drawSwitcher(const Canvas& canvas, const Scene& scene) {
    paintWallpaper(canvas);
    setColour(canvas.cr, {0, 0, 0, 0.6});
    cairo_paint(canvas.cr);
    drawContacts(canvas, scene.recentContacts);
    const CardStrip strip = cardStripOf(Generation::switcher, {canvas.width, canvas.height});
    drawCardStrip(canvas, scene, strip);
    for (const CardPlace& card : cardsInView(canvas, scene, strip)) {
        if (card.app) drawCardLabel(canvas.cr, *card.app, card.frame);
    }
}

}  // namespace device::screen
