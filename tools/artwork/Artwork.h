// The six button images of the extension, drawn with cairo.
//
// Each image is drawn for a size in points at twice that many pixels, and its PNG file says so
// with a pHYs chunk of 144 pixels per inch, so that a reader knows the image's scale (2) and
// hence its size in points.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace artwork {

inline constexpr int kScale = 2;

enum class Style { plain, legacy };
enum class Shape { badge, left, right };

struct ArtworkImage {
    std::string fileName;  // "Kill-Badge.png", "Legacy-Kill-Left.png", ...
    Style style;
    Shape shape;
    int widthPoints;
    int heightPoints;
};

// The badge is 29 x 31 points, the left and right images 40 x 40; each in both styles.
const std::vector<ArtworkImage>& allImages();

// The PNG bytes of one image, pHYs chunk included.
std::string drawImage(const ArtworkImage& image);

// Writes every image into `folder` (created if missing). False with *error set on failure.
bool writeAll(const std::filesystem::path& folder, std::string* error);

}  // namespace artwork
