// The layers a picture of the screen is made of, each drawn over what is under it: one of the
// full screens (home, an application, the switcher of either generation, the lock screen), then
// the switcher's buttons, the status bar, Control Center and an alert.
#pragma once

#include "device/screen/Paint.h"

namespace device::screen {

inline constexpr double kStatusBarHeight = 20;
// The size of a switcher card against the screen's, in each generation.
inline constexpr double kSwitcherCardScale = 0.42;
inline constexpr double kSliderCardScale = 0.55;

// Whether the status bar over a screen is drawn in dark or in light content.
enum class StatusBarStyle { light, dark };

void drawHomeScreen(const Canvas& canvas, const Scene& scene);
void drawAppScreen(const Canvas& canvas, const App& app);
void drawSettingsScreen(const Canvas& canvas, const SettingsPage& page);
// The switcher generation's switcher: recent contacts, then cards with icon and name above.
void drawSwitcher(const Canvas& canvas, const Scene& scene);
// The slider generation's switcher: larger cards with their icons and names below.
void drawSlider(const Canvas& canvas, const Scene& scene);
void drawLockScreen(const Canvas& canvas, const Scene& scene);

void drawButtons(const Canvas& canvas, const Scene& scene);
void drawStatusBar(const Canvas& canvas, const Scene& scene, StatusBarStyle style);
void drawControlCenter(const Canvas& canvas, const Scene& scene);
void drawAlert(const Canvas& canvas, const Alert& alert);

// The switcher's strip of cards: the home card first, then one per running application, left
// to right, each a small copy of its screen at `scale` of the screen's size. The strip scrolls:
// cards past the screen's edge are cut off there, and a scroll indicator under the cards shows
// how much of the strip is in view.
struct CardStrip {
    double scale;
    double top;
    double indicatorY;  // where the scroll indicator goes
};
struct CardPlace {
    std::optional<App> app;  // none: the home card
    Rect frame;
};
// The cards that are in view, with their frames.
std::vector<CardPlace> cardsInView(const Canvas& canvas, const Scene& scene,
                                   const CardStrip& strip);
void drawCardStrip(const Canvas& canvas, const Scene& scene, const CardStrip& strip);
// The width of the scene's whole strip of cards, and never less than the screen's, in points.
double wholeStripWidth(const Canvas& canvas, const Scene& scene);

// The virtual clock starts at 9:41 in the morning of day 0 (a Tuesday, 9 September 2014).
inline constexpr long kClockStart = 9 * 3600 + 41 * 60;
// The time of day the clock shows, as "9:41 AM", or "9:41" without the period.
std::string timeOfDay(double clockSeconds, bool withPeriod);

}  // namespace device::screen
