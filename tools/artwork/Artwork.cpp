#include "tools/artwork/Artwork.h"

#include <cairo.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <system_error>

namespace artwork {
namespace {

constexpr double kPi = std::numbers::pi;
struct Colour {
    double red, green, blue, alpha = 1.0;
};

constexpr Colour kWhite{1.0, 1.0, 1.0};
constexpr Colour kShadow{0.0, 0.0, 0.0, 0.35};
constexpr Colour kPlainRed{0.86, 0.13, 0.15};
constexpr Colour kPlainRim{1.0, 1.0, 1.0, 0.9};
constexpr Colour kLegacySlate{0.36, 0.45, 0.58};
constexpr Colour kLegacyEdge{0.20, 0.26, 0.36};
constexpr Colour kLegacyRim{0.80, 0.83, 0.87};

void setColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// A white X centred on (x, y), `half` points from the centre to each arm's end.
void drawCross(cairo_t* cr, double x, double y, double half, double lineWidth) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, lineWidth);
    setColour(cr, kWhite);
    cairo_move_to(cr, x - half, y - half);
    cairo_line_to(cr, x + half, y + half);
    cairo_move_to(cr, x + half, y - half);
    cairo_line_to(cr, x - half, y + half);
    cairo_stroke(cr);
}

void roundedSquare(cairo_t* cr, double x, double y, double side, double radius) {
    const double right = x + side;
    const double bottom = y + side;
    cairo_new_sub_path(cr);
    cairo_arc(cr, right - radius, y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, kPi / 2);
    cairo_arc(cr, x + radius, bottom - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, x + radius, y + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Fills the current path with `fill` over a soft drop shadow, then strokes it with `rim`.
void paintShape(cairo_t* cr, Colour fill, Colour rim, double rimWidth) {
    cairo_save(cr);
    cairo_translate(cr, 0.0, 1.0);
    setColour(cr, kShadow);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
    setColour(cr, fill);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, rimWidth);
    setColour(cr, rim);
    cairo_stroke(cr);
}

// Plain style: a red round badge; the big buttons are red quarter discs filling their corner.
void drawPlain(cairo_t* cr, const ArtworkImage& image) {
    if (image.shape == Shape::badge) {
        cairo_arc(cr, 14.5, 15.0, 12.5, 0, 2 * kPi);
        paintShape(cr, kPlainRed, kPlainRim, 1.5);
        drawCross(cr, 14.5, 15.0, 4.5, 2.5);
        return;
    }
    const bool left = image.shape == Shape::left;
    const double cornerX = left ? 1.0 : 39.0;
    cairo_move_to(cr, cornerX, 39.0);
    cairo_arc(cr, cornerX, 39.0, 37.0, left ? -kPi / 2 : kPi, left ? 0 : 3 * kPi / 2);
    cairo_close_path(cr);
    paintShape(cr, kPlainRed, kPlainRim, 1.5);
    drawCross(cr, left ? 14.0 : 26.0, 26.0, 5.0, 3.0);
}

// Legacy style: slate-blue squares with a grey rim; the big ones carry a dark stripe on the
// edge of their corner.
void drawLegacy(cairo_t* cr, const ArtworkImage& image) {
    if (image.shape == Shape::badge) {
        roundedSquare(cr, 2.5, 3.5, 24.0, 3.0);
        paintShape(cr, kLegacySlate, kLegacyRim, 1.5);
        drawCross(cr, 14.5, 15.5, 4.5, 2.5);
        return;
    }
    const bool left = image.shape == Shape::left;
    roundedSquare(cr, 2.0, 2.0, 36.0, 3.0);
    paintShape(cr, kLegacySlate, kLegacyRim, 2.0);
    setColour(cr, kLegacyEdge);
    cairo_rectangle(cr, left ? 3.0 : 31.0, 3.0, 6.0, 34.0);
    cairo_fill(cr);
    drawCross(cr, left ? 22.0 : 18.0, 20.0, 6.0, 3.0);
}

// The switch's glyph: a white cross in a white ring on a clear ground, as Control Center draws
// a switch's glyph over its own button.
void drawGlyph(cairo_t* cr) {
    cairo_set_line_width(cr, 2.0);
    setColour(cr, kWhite);
    cairo_arc(cr, 14.5, 14.5, 12.0, 0, 2 * kPi);
    cairo_stroke(cr);
    drawCross(cr, 14.5, 14.5, 5.0, 2.5);
}

void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

// One row of a cairo ARGB32 surface (premultiplied, native-endian words) as straight RGBA bytes.
void straightRgbaRow(const unsigned char* row, int width, unsigned char* out) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, 4);
        const unsigned alpha = pixel >> 24;
        const auto unpremultiply = [alpha](unsigned value) {
            return static_cast<unsigned char>(alpha == 0 ? 0 : (value * 255 + alpha / 2) / alpha);
        };
        out[4 * x] = unpremultiply((pixel >> 16) & 0xFF);
        out[4 * x + 1] = unpremultiply((pixel >> 8) & 0xFF);
        out[4 * x + 2] = unpremultiply(pixel & 0xFF);
        out[4 * x + 3] = static_cast<unsigned char>(alpha);
    }
}

// The surface as a PNG stream whose pHYs chunk gives `pixelsPerInch`; empty if libpng fails.
std::string encodePng(cairo_surface_t* surface, int pixelsPerInch) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[y] = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        straightRgbaRow(pixels + static_cast<std::size_t>(y) * stride, width, rows[y]);
    }
    std::string png;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (info && setjmp(png_jmpbuf(writer)) == 0) {
        const auto pixelsPerMetre = static_cast<png_uint_32>(std::lround(pixelsPerInch / 0.0254));
        png_set_write_fn(writer, &png, appendToString, nullptr);
        png_set_IHDR(writer, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_pHYs(writer, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
        png_set_rows(writer, info, rows.data());
        png_write_png(writer, info, PNG_TRANSFORM_IDENTITY, nullptr);
    } else {
        png.clear();
    }
    png_destroy_write_struct(&writer, &info);
    return png;
}

}  // namespace

const std::vector<ArtworkImage>& allImages() {
    static const std::vector<ArtworkImage> images{
        {"Kill-Badge.png", Style::plain, Shape::badge, 29, 31, 2},
        {"Kill-Left.png", Style::plain, Shape::left, 40, 40, 2},
        {"Kill-Right.png", Style::plain, Shape::right, 40, 40, 2},
        {"Legacy-Kill-Badge.png", Style::legacy, Shape::badge, 29, 31, 2},
        {"Legacy-Kill-Left.png", Style::legacy, Shape::left, 40, 40, 2},
        {"Legacy-Kill-Right.png", Style::legacy, Shape::right, 40, 40, 2},
        {std::string(kSwitchBundleFolder) + "/glyph.png", Style::plain, Shape::glyph, 29, 29, 1},
        {std::string(kSwitchBundleFolder) + "/glyph@2x.png", Style::plain, Shape::glyph, 29, 29, 2},
        {std::string(kSwitchBundleFolder) + "/glyph@3x.png", Style::plain, Shape::glyph, 29, 29, 3},
    };
    return images;
}

std::string drawImage(const ArtworkImage& image) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, image.widthPoints * image.scale, image.heightPoints * image.scale);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, image.scale, image.scale);
    if (image.shape == Shape::glyph) {
        drawGlyph(cr);
    } else if (image.style == Style::plain) {
        drawPlain(cr, image);
    } else {
        drawLegacy(cr, image);
    }
    cairo_destroy(cr);
    std::string png = encodePng(surface, 72 * image.scale);
    cairo_surface_destroy(surface);
    return png;
}

bool writeAll(const std::filesystem::path& folder, std::string* error) {
    for (const std::filesystem::path& made : {folder, folder / kSwitchBundleFolder}) {
        std::error_code failed;
        std::filesystem::create_directories(made, failed);
        if (failed) {
            *error = "cannot create " + made.string() + ": " + failed.message();
            return false;
        }
    }
    for (const ArtworkImage& image : allImages()) {
        const std::filesystem::path file = folder / image.fileName;
        const std::string png = drawImage(image);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
        out.close();
        if (!out) {
            *error = "cannot write " + file.string();
            return false;
        }
    }
    return true;
}

}  // namespace artwork
