#include "device/uikit/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace device::uikit {

namespace {

// Larger images are refused rather than allocated: no button artwork comes near this.
constexpr png_uint_32 kMaximumSide = 8192;
constexpr double kPointsPerInch = 72.0;
constexpr double kMetresPerInch = 0.0254;

struct MemoryReader {
    std::string_view bytes;
    std::size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->at) png_error(png, "truncated");
    std::memcpy(out, reader->bytes.data() + reader->at, length);
    reader->at += length;
}

void ignoreWarning(png_structp, png_const_charp) {}

// Pixels per point from the pHYs chunk (metre unit): 144 pixels per inch is scale 2. An image
// without the chunk, or with an unknown unit, is at scale 1. Reads the chunks before the image
// data only.
double scaleFromDensity(std::string_view bytes) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    MemoryReader reader{bytes};
    volatile double scale = 1.0;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, readFromMemory);
        png_read_info(png, info);
        png_uint_32 pixelsPerMetre = 0;
        int unit = PNG_RESOLUTION_UNKNOWN;
        if (png_get_pHYs(png, info, &pixelsPerMetre, nullptr, &unit) &&
            unit == PNG_RESOLUTION_METER) {
            scale = std::max(1.0, std::round(pixelsPerMetre * kMetresPerInch / kPointsPerInch));
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return scale;
}

}  // namespace

std::optional<DecodedImage> decodePng(std::string_view bytes, std::string_view path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    if (image.width > kMaximumSide || image.height > kMaximumSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    DecodedImage decoded{std::string(path),
                         static_cast<int>(image.width),
                         static_cast<int>(image.height),
                         scaleFromDensity(bytes),
                         {}};
    decoded.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

}  // namespace device::uikit
