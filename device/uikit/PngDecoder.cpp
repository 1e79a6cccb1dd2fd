#include "device/uikit/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace device::uikit {

namespace {

// Larger images are refused rather than allocated: no button artwork comes near this.
constexpr png_uint_32 kMaximumSide = 8192;
constexpr double kPointsPerInch = 72.0;
constexpr double kMetresPerInch = 0.0254;

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Pixels per point from the pHYs chunk (metre unit): 144 pixels per inch is scale 2. An image
// without the chunk, or with an unknown unit, is at scale 1.
double scaleFromDensity(std::string_view png) {
    constexpr std::size_t kSignature = 8;
    for (std::size_t at = kSignature; at + 8 <= png.size();) {
        const std::uint32_t length = bigEndian32(png, at);
        const std::string_view type = png.substr(at + 4, 4);
        if (type == "IDAT" || length > png.size()) break;
        if (type == "pHYs" && length == 9 && at + 8 + 9 <= png.size() && png[at + 16] == 1) {
            const double pixelsPerInch = bigEndian32(png, at + 8) * kMetresPerInch;
            return std::max(1.0, std::round(pixelsPerInch / kPointsPerInch));
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return 1.0;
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
