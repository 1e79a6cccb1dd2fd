#include "device/uikit/ScreenRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numbers>

#include "device/uikit/UIKit.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kStatusBarHeight = 20;
constexpr double kMargin = 16;

struct Canvas {
    cairo_t* cr;
    double width;   // points
    double height;  // points
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

bool isLandscape(long orientation) {
    return orientation == 3 || orientation == 4;
}

void label(cairo_t* cr, const std::string& text, double x, double y, double size) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void centredLabel(cairo_t* cr, const std::string& text, double centreX, double y, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    label(cr, text, centreX - extents.width / 2 - extents.x_bearing, y, size);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

std::string artworkSet(const std::vector<ButtonInfo>& buttons) {
    bool plain = false;
    bool legacy = false;
    for (const ButtonInfo& button : buttons) {
        if (button.kind == "other") continue;
        const bool isLegacy = button.image.find("/Legacy-") != std::string::npos;
        legacy = legacy || isLegacy;
        plain = plain || !isLegacy;
    }
    if (plain && legacy) return "plain+legacy";
    return legacy ? "legacy" : plain ? "plain" : "none";
}

void drawStatusBar(const Canvas& canvas, const ScreenPicture& picture,
                   const std::vector<ButtonInfo>& buttons) {
    cairo_set_source_rgba(canvas.cr, 0, 0, 0, 0.6);
    cairo_rectangle(canvas.cr, 0, 0, canvas.width, kStatusBarHeight);
    cairo_fill(canvas.cr);
    std::string line = picture.caption.empty() ? "" : picture.caption + "  |  ";
    line += orientationName(picture.orientation) + "  |  ";
    line += picture.switcherShowing ? "switcher" : "home screen";
    line += "  |  artwork: " + artworkSet(buttons);
    cairo_set_source_rgb(canvas.cr, 1, 1, 1);
    label(canvas.cr, line, 6, 14, 10);
}

void drawHomeScreen(const Canvas& canvas, const ScreenPicture& picture) {
    cairo_t* cr = canvas.cr;
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, canvas.height);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.16, 0.36, 0.50);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.08, 0.16, 0.28);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    constexpr double kIcon = 56;
    const int columns = std::max(1, static_cast<int>((canvas.width - kMargin) / (kIcon + kMargin)));
    const double cell = (canvas.width - kMargin) / columns;
    for (std::size_t i = 0; i < picture.homeApps.size(); ++i) {
        const double x = kMargin / 2 + cell * static_cast<double>(i % columns) + (cell - kIcon) / 2;
        const double y = kStatusBarHeight + 16 + 90.0 * static_cast<double>(i / columns);
        cairo_set_source_rgb(cr, 0.92, 0.93, 0.95);
        roundedRect(cr, x, y, kIcon, kIcon, 12);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        centredLabel(cr, picture.homeApps[i], x + kIcon / 2, y + kIcon + 14, 9);
    }
}

void drawSwitcher(const Canvas& canvas, const ScreenPicture& picture) {
    cairo_t* cr = canvas.cr;
    cairo_set_source_rgb(cr, 0.18, 0.18, 0.20);
    cairo_paint(cr);
    // Each card is a small copy of the screen, as the switcher shows it.
    const double cardWidth = std::min(120.0, canvas.width * 0.28);
    const double cardHeight = cardWidth * canvas.height / canvas.width;
    const double top = kStatusBarHeight + 30;
    std::size_t drawn = 0;
    for (; drawn < picture.cards.size(); ++drawn) {
        const double x = kMargin + (cardWidth + 12) * static_cast<double>(drawn);
        if (x + cardWidth > canvas.width) break;
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.97);
        roundedRect(cr, x, top, cardWidth, cardHeight, 8);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.15, 0.15, 0.18);
        centredLabel(cr, picture.cards[drawn], x + cardWidth / 2, top + cardHeight / 2, 12);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.88);
        centredLabel(cr, picture.cards[drawn], x + cardWidth / 2, top + cardHeight + 16, 10);
    }
    if (drawn < picture.cards.size()) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.88);
        label(cr, "+" + std::to_string(picture.cards.size() - drawn) + " more", kMargin,
              top + cardHeight + 34, 10);
    }
}

// The image's straight RGBA as a cairo surface (premultiplied, native-endian ARGB).
SurfacePtr surfaceOf(const DecodedImage& image) {
    SurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.pixelWidth, image.pixelHeight),
        cairo_surface_destroy);
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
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

// A button shows its image centred in its frame at the image's size in points, as UIKit does;
// a button without an image is outlined, so that it can still be found.
void drawButton(cairo_t* cr, const ButtonInfo& button, CGPoint offset) {
    const double x = offset.x + button.frame.origin.x;
    const double y = offset.y + button.frame.origin.y;
    const DecodedImage* image =
        decodedImage(host::send<id>(button.button, "imageForState:"_sel, 0UL));
    if (image == nullptr) {
        const double dashes[] = {3, 2};
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_set_line_width(cr, 1);
        cairo_set_source_rgb(cr, 1, 0.8, 0);
        cairo_rectangle(cr, x + 0.5, y + 0.5, button.frame.size.width - 1,
                        button.frame.size.height - 1);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        return;
    }
    const double w = image->pixelWidth / image->scale;
    const double h = image->pixelHeight / image->scale;
    SurfacePtr surface = surfaceOf(*image);
    cairo_save(cr);
    cairo_translate(cr, x + (button.frame.size.width - w) / 2,
                    y + (button.frame.size.height - h) / 2);
    cairo_scale(cr, 1 / image->scale, 1 / image->scale);
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

std::string orientationName(long orientation) {
    switch (orientation) {
        case 1:
            return "portrait";
        case 2:
            return "upside-down";
        case 3:
            return "landscape-right";
        case 4:
            return "landscape-left";
        default:
            return "unknown";
    }
}

std::string screenPng(const ScreenPicture& picture) {
    const bool landscape = isLandscape(picture.orientation);
    const double width = landscape ? picture.height : picture.width;
    const double height = landscape ? picture.width : picture.height;
    SurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * kPictureScale),
                                   static_cast<int>(height * kPictureScale)),
        cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, kPictureScale, kPictureScale);
    const Canvas canvas{cr, width, height};
    const std::vector<ButtonInfo> buttons = buttonsIn(picture.container);
    if (picture.switcherShowing) {
        drawSwitcher(canvas, picture);
    } else {
        drawHomeScreen(canvas, picture);
    }
    const CGRect containerFrame = host::send<CGRect>(picture.container, "frame"_sel);
    for (const ButtonInfo& button : buttons) drawButton(cr, button, containerFrame.origin);
    drawStatusBar(canvas, picture, buttons);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

}  // namespace device
