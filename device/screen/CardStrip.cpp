// The switcher's row of cards, shared by both generations: each card a small copy of the screen
// it stands for, laid from the left and cut off at the screen's edge, with a scroll indicator
// when the row is wider than the screen.
#include "device/screen/Screens.h"

namespace device::screen {

namespace {

constexpr double kGap = 10;
constexpr double kCornerRadius = 4;

Rect frameOf(const Canvas& canvas, const CardStrip& strip, std::size_t index) {
    const double width = canvas.width * strip.scale;
    return {kGap + (width + kGap) * static_cast<double>(index), strip.top, width,
            canvas.height * strip.scale};
}

void drawCard(const Canvas& canvas, const Scene& scene, const CardPlace& card) {
    cairo_t* cr = canvas.cr;
    cairo_save(cr);
    roundedRect(cr, card.frame, kCornerRadius);
    cairo_clip(cr);
    cairo_translate(cr, card.frame.x, card.frame.y);
    cairo_scale(cr, card.frame.width / canvas.width, card.frame.height / canvas.height);
    if (card.app) {
        drawAppScreen(canvas, *card.app);
    } else {
        drawHomeScreen(canvas, scene);
    }
    cairo_restore(cr);
}

void drawScrollIndicator(const Canvas& canvas, double stripWidth, double y) {
    if (stripWidth <= canvas.width) return;
    const double track = canvas.width - 2 * kGap;
    const double thumb = std::max(24.0, track * canvas.width / stripWidth);
    fillRoundedRect(canvas.cr, {kGap, y, track, 3}, 1.5, {1, 1, 1, 0.15});
    fillRoundedRect(canvas.cr, {kGap, y, thumb, 3}, 1.5, {1, 1, 1, 0.6});
}

}  // namespace

std::vector<CardPlace> cardsInView(const Canvas& canvas, const Scene& scene,
                                   const CardStrip& strip) {
    std::vector<CardPlace> cards;
    for (std::size_t i = 0; i <= scene.running.size(); ++i) {
        const Rect frame = frameOf(canvas, strip, i);
        if (frame.x >= canvas.width && !scene.wholeStrip) break;
        cards.push_back({i == 0 ? std::nullopt : std::optional<App>(scene.running[i - 1]), frame});
    }
    return cards;
}

void drawCardStrip(const Canvas& canvas, const Scene& scene, const CardStrip& strip) {
    for (const CardPlace& card : cardsInView(canvas, scene, strip)) drawCard(canvas, scene, card);
    if (scene.wholeStrip) return;  // every card in view: nothing to scroll
    const Rect last = frameOf(canvas, strip, scene.running.size());
    drawScrollIndicator(canvas, last.x + last.width + kGap, strip.indicatorY);
}

double wholeStripWidth(const Canvas& canvas, const Scene& scene) {
    const double scale =
        scene.generation == Generation::switcher ? kSwitcherCardScale : kSliderCardScale;
    const CardStrip strip{scale, 0, 0};
    const Rect last = frameOf(canvas, strip, scene.running.size());
    return std::max(canvas.width, last.x + last.width + kGap);
}

}  // namespace device::screen
