// How wide a line of the phone's font is, without the font: the advance widths of its printable
// ASCII letters, in thousandths of the size (the font draws with the metrics of the phone's own
// sans-serif), and the width of a digit for any other letter. A layout that must be known where
// nothing draws (a touch, a scroll) measures with it; the drawing then fits the text into the room
// the layout gave it, so that the two can never disagree about what overlaps.
#pragma once

#include <array>
#include <string_view>

namespace device::screen {

namespace font_detail {

// Space (32) to tilde (126).
inline constexpr std::array<short, 95> kRegular{
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
inline constexpr std::array<short, 95> kBold{
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};
inline constexpr short kOtherLetter = 556;
// The drawing rounds each advance to the pixel of a picture at twice the point size: at most
// half a point a letter more than the font's own widths.
inline constexpr double kRoundingPerLetter = 0.5;

}  // namespace font_detail

// The width in points of one line of UTF-8 text at `size` points, as drawn: never less.
inline double lineWidth(std::string_view text, double size, bool bold) {
    const auto& widths = bold ? font_detail::kBold : font_detail::kRegular;
    long thousandths = 0;
    long letters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;  // inside a letter of several bytes
        ++letters;
        thousandths += byte >= 32 && byte <= 126 ? widths[byte - 32] : font_detail::kOtherLetter;
    }
    return static_cast<double>(thousandths) * size / 1000 +
           static_cast<double>(letters) * font_detail::kRoundingPerLetter;
}

}  // namespace device::screen
