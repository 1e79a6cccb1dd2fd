// The six button images of the extension and the switch's glyph, drawn with cairo.
//
// Each image is drawn for a size in points at `scale` pixels a point, and its PNG file says so
// with a pHYs chunk of 72 x scale pixels per inch, so that a reader knows the image's scale and
// hence its size in points. The button images are drawn at scale 2; the glyph at 1, 2 and 3,
// named as the switch host looks for them ("glyph.png", "glyph@2x.png", "glyph@3x.png").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace artwork {

enum class Style { plain, legacy };
enum class Shape { badge, left, right, glyph };

// The folder, inside the output folder, of the switch bundle's images; the button images lie in
// the output folder itself.
inline constexpr const char* kSwitchBundleFolder = "Ferrowick.bundle";

struct ArtworkImage {
    std::string fileName;  // "Kill-Badge.png", ..., "Ferrowick.bundle/glyph@2x.png"
    Style style;
    Shape shape;
    int widthPoints;
    int heightPoints;
    int scale;
};

// The badge is 29 x 31 points, the left and right images 40 x 40, each in both styles; the
// glyph 29 x 29.
const std::vector<ArtworkImage>& allImages();

// The PNG bytes of one image, pHYs chunk included.
std::string drawImage(const ArtworkImage& image);

// Writes every image into `folder` (created if missing). False with *error set on failure.
bool writeAll(const std::filesystem::path& folder, std::string* error);

}  // namespace artwork
