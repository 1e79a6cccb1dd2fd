// The drawing vocabulary the screens share: colours, rounded shapes, text in the phone's font
// (clipped with an ellipsis where it would run past its room), generated application icons and
// decoded images.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "device/screen/Scene.h"

namespace device::screen {

// A canvas in points: the screen as the user sees it (landscape is height wide).
struct Canvas {
    cairo_t* cr;
    double width;
    double height;
};

struct Colour {
    double red, green, blue, alpha = 1;
};

inline constexpr Colour kWhite{1, 1, 1};
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kSystemBlue{0, 122 / 255.0, 1};

void setColour(cairo_t* cr, Colour colour);
void roundedRect(cairo_t* cr, Rect rect, double radius);
void fillRoundedRect(cairo_t* cr, Rect rect, double radius, Colour colour);
void fillCircle(cairo_t* cr, double centreX, double centreY, double radius, Colour colour);

enum class Weight { regular, bold };

// Chooses the font for what follows.
void useFont(cairo_t* cr, double size, Weight weight = Weight::regular);
double textWidth(cairo_t* cr, const std::string& text);
// The text, or as much of it as fits in `width` followed by an ellipsis.
std::string fitted(cairo_t* cr, const std::string& text, double width);

// The text broken into lines at spaces, each at most `width` wide; a word too long for a line,
// and the last line when text remains, are clipped with an ellipsis.
std::vector<std::string> wrapped(cairo_t* cr, const std::string& text, double width,
                                 std::size_t maxLines);

enum class Align { left, centre, right };

// Draws one line on `baseline`, clipped with an ellipsis to `width` (starting at x for left
// alignment, centred on x, or ending at x for right alignment).
void drawText(cairo_t* cr, const std::string& text, double x, double baseline, double width,
              Align align, Colour colour);

// The first letter of the text (a whole UTF-8 sequence), upper-cased when it is ASCII.
std::string initialOf(const std::string& text);
// A colour derived from the identifier, the same on every run.
Colour colourFor(const std::string& identifier);
// An application's icon: its initial on its colour, in a square of `size` points at (x, y).
void drawAppIcon(cairo_t* cr, const App& app, double x, double y, double size);

// The image at its size in points, centred in `frame`.
void drawImageCentred(cairo_t* cr, const Image& image, Rect frame);
// The same for a template image: its alpha filled with `colour`.
void drawTemplateCentred(cairo_t* cr, const Image& image, Rect frame, Colour colour);

// The wallpaper of the home and lock screens.
void paintWallpaper(const Canvas& canvas);

}  // namespace device::screen
