#include "device/screen/Paint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace device::screen {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr const char* kFontFamily = "Liberation Sans";
constexpr const char* kEllipsis = "\u2026";

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the text without its last UTF-8 character.
std::size_t withoutLastCharacter(const std::string& text, std::size_t length) {
    while (length > 0 && isContinuationByte(text[length - 1])) --length;
    return length > 0 ? length - 1 : 0;
}

Colour fromHsv(double hue, double saturation, double value) {
    const double c = value * saturation;
    const double h = std::fmod(hue / 60.0, 6.0);
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const double m = value - c;
    const double table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    const double* rgb = table[static_cast<int>(h)];
    return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

}  // namespace

void setColour(cairo_t* cr, Colour colour) {
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
}

void roundedRect(cairo_t* cr, Rect r, double radius) {
    radius = std::min({radius, r.width / 2, r.height / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x + r.width - radius, r.y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, r.x + r.width - radius, r.y + r.height - radius, radius, 0, kPi / 2);
    cairo_arc(cr, r.x + radius, r.y + r.height - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void fillRoundedRect(cairo_t* cr, Rect rect, double radius, Colour colour) {
    roundedRect(cr, rect, radius);
    setColour(cr, colour);
    cairo_fill(cr);
}

void fillCircle(cairo_t* cr, double centreX, double centreY, double radius, Colour colour) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, centreX, centreY, radius, 0, 2 * kPi);
    setColour(cr, colour);
    cairo_fill(cr);
}

void useFont(cairo_t* cr, double size, Weight weight) {
    cairo_select_font_face(
        cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
        weight == Weight::bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

std::string fitted(cairo_t* cr, const std::string& text, double width) {
    if (textWidth(cr, text) <= width) return text;
    // Halve the search over the text's length: names may be long, text measuring is not free.
    std::size_t fits = 0, tooLong = text.size();
    while (true) {
        std::size_t middle = (fits + tooLong) / 2;
        while (middle > fits && isContinuationByte(text[middle])) --middle;
        if (middle == fits) break;
        if (textWidth(cr, text.substr(0, middle) + kEllipsis) <= width) {
            fits = middle;
        } else {
            tooLong = middle;
        }
    }
    while (fits > 0 && text[withoutLastCharacter(text, fits)] == ' ')
        fits = withoutLastCharacter(text, fits);
    return text.substr(0, fits) + kEllipsis;
}

std::vector<std::string> wrapped(cairo_t* cr, const std::string& text, double width,
                                 std::size_t maxLines) {
    std::vector<std::string> lines;
    std::string line;
    bool cut = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (line.empty() || textWidth(cr, longer) <= width) {
            line = longer;
        } else if (lines.size() + 1 == maxLines) {
            cut = true;
            break;
        } else {
            lines.push_back(fitted(cr, line, width));
            line = word;
        }
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(fitted(cr, cut ? line + kEllipsis : line, width));
    return lines;
}

void drawText(cairo_t* cr, const std::string& text, double x, double baseline, double width,
              Align align, Colour colour) {
    const std::string shown = fitted(cr, text, width);
    const double shownWidth = textWidth(cr, shown);
    const double left = align == Align::left     ? x
                        : align == Align::centre ? x - shownWidth / 2
                                                 : x - shownWidth;
    setColour(cr, colour);
    cairo_move_to(cr, left, baseline);
    cairo_show_text(cr, shown.c_str());
}

std::string initialOf(const std::string& text) {
    if (text.empty()) return "?";
    std::size_t length = 1;
    while (length < text.size() && isContinuationByte(text[length])) ++length;
    std::string initial = text.substr(0, length);
    if (length == 1 && initial[0] >= 'a' && initial[0] <= 'z') initial[0] -= 'a' - 'A';
    return initial;
}

Colour colourFor(const std::string& identifier) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : identifier) hash = (hash ^ c) * 16777619u;
    return fromHsv(static_cast<double>(hash % 360), 0.55 + (hash >> 9) % 20 / 100.0, 0.85);
}

void drawAppIcon(cairo_t* cr, const App& app, double x, double y, double size) {
    const Colour colour = colourFor(app.bundleId);
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, y, 0, y + size);
    cairo_pattern_add_color_stop_rgb(shade, 0, std::min(1.0, colour.red + 0.12),
                                     std::min(1.0, colour.green + 0.12),
                                     std::min(1.0, colour.blue + 0.12));
    cairo_pattern_add_color_stop_rgb(shade, 1, colour.red, colour.green, colour.blue);
    roundedRect(cr, {x, y, size, size}, size * 0.225);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    useFont(cr, size * 0.5, Weight::bold);
    const std::string initial = initialOf(app.name);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, initial.c_str(), &extents);
    setColour(cr, kWhite);
    cairo_move_to(cr, x + (size - extents.width) / 2 - extents.x_bearing,
                  y + (size - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(cr, initial.c_str());
}

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

SurfacePtr surfaceOf(const Image& image) {
    SurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.pixelWidth, image.pixelHeight),
        cairo_surface_destroy);
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // Cairo keeps premultiplied, native-endian ARGB.
    for (int y = 0; y < image.pixelHeight; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.pixelWidth; ++x) {
            const std::uint8_t* p =
                &image.rgba[(static_cast<std::size_t>(y) * image.pixelWidth + x) * 4];
            const std::uint32_t a = p[3];
            auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | premultiplied(p[0]) << 16 | premultiplied(p[1]) << 8 |
                     premultiplied(p[2]);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Paints the image at its size in points, centred in `frame`: as it is, or, with a colour, as
// a template whose alpha is filled with that colour.
void paintCentred(cairo_t* cr, const Image& image, Rect frame, const Colour* tint) {
    SurfacePtr surface = surfaceOf(image);
    const double width = image.pixelWidth / image.scale;
    const double height = image.pixelHeight / image.scale;
    cairo_save(cr);
    cairo_translate(cr, frame.x + (frame.width - width) / 2, frame.y + (frame.height - height) / 2);
    cairo_scale(cr, 1 / image.scale, 1 / image.scale);
    if (tint != nullptr) {
        setColour(cr, *tint);
        cairo_mask_surface(cr, surface.get(), 0, 0);
    } else {
        cairo_set_source_surface(cr, surface.get(), 0, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
}

}  // namespace

void drawImageCentred(cairo_t* cr, const Image& image, Rect frame) {
    paintCentred(cr, image, frame, nullptr);
}

void drawTemplateCentred(cairo_t* cr, const Image& image, Rect frame, Colour colour) {
    paintCentred(cr, image, frame, &colour);
}

void paintWallpaper(const Canvas& canvas) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, canvas.height);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.20, 0.42, 0.58);
    cairo_pattern_add_color_stop_rgb(sky, 0.6, 0.33, 0.30, 0.52);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.10, 0.12, 0.26);
    cairo_set_source(canvas.cr, sky);
    cairo_paint(canvas.cr);
    cairo_pattern_destroy(sky);
}

}  // namespace device::screen
