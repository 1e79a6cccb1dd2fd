// PNG decoding for UIImage, through libpng.
#pragma once

#include <optional>
#include <string_view>

#include "device/uikit/UIKit.h"

namespace device::uikit {

// The image's pixels as straight RGBA and its scale; nullopt for bytes that are no complete,
// valid PNG. `path` is only recorded in the result.
std::optional<DecodedImage> decodePng(std::string_view bytes, std::string_view path);

}  // namespace device::uikit
