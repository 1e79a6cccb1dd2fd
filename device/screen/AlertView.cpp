// An alert over whatever is under it: the screen dimmed, a rounded box in the middle with the
// title, the message, and the buttons under a hairline, the cancel button in bold.
#include "device/screen/Screens.h"

namespace device::screen {

namespace {

constexpr double kWidth = 270;
constexpr double kTextWidth = kWidth - 32;
constexpr double kButtonHeight = 44;
constexpr double kTitleLine = 21;
constexpr double kMessageLine = 17;
constexpr std::size_t kTitleLines = 3;
constexpr std::size_t kMessageLines = 8;
const Colour kHairline{0.72, 0.72, 0.75};

void hairline(cairo_t* cr, Rect line) {
    cairo_rectangle(cr, line.x, line.y, line.width, line.height);
    setColour(cr, kHairline);
    cairo_fill(cr);
}

void drawButton(cairo_t* cr, const std::string& title, bool cancel, Rect frame) {
    useFont(cr, 17, cancel ? Weight::bold : Weight::regular);
    drawText(cr, title, frame.x + frame.width / 2, frame.y + frame.height / 2 + 6, frame.width - 16,
             Align::centre, kSystemBlue);
}

}  // namespace

void drawAlert(const Canvas& canvas, const Alert& alert) {
    cairo_t* cr = canvas.cr;
    setColour(cr, {0, 0, 0, 0.4});
    cairo_paint(cr);
    useFont(cr, 17, Weight::bold);
    const std::vector<std::string> title = wrapped(cr, alert.title, kTextWidth, kTitleLines);
    useFont(cr, 13);
    const std::vector<std::string> message = wrapped(cr, alert.message, kTextWidth, kMessageLines);
    const double textHeight = 20 + kTitleLine * title.size() +
                              (message.empty() ? 0 : 4 + kMessageLine * message.size()) + 18;
    const std::size_t buttons = alert.buttons.size();
    const bool sideBySide = buttons == 2;
    const double buttonsHeight = kButtonHeight * (sideBySide ? 1 : buttons);
    const Rect box{(canvas.width - kWidth) / 2, (canvas.height - textHeight - buttonsHeight) / 2,
                   kWidth, textHeight + buttonsHeight};
    fillRoundedRect(cr, box, 7, {0.97, 0.97, 0.97, 0.98});

    double baseline = box.y + 20 + 15;
    useFont(cr, 17, Weight::bold);
    for (const std::string& line : title) {
        drawText(cr, line, canvas.width / 2, baseline, kTextWidth, Align::centre, kBlack);
        baseline += kTitleLine;
    }
    baseline += 4 - kTitleLine + kMessageLine;
    useFont(cr, 13);
    for (const std::string& line : message) {
        drawText(cr, line, canvas.width / 2, baseline, kTextWidth, Align::centre, kBlack);
        baseline += kMessageLine;
    }

    const double buttonsTop = box.y + textHeight;
    for (std::size_t i = 0; i < buttons; ++i) {
        const Rect frame = sideBySide
                               ? Rect{box.x + kWidth / 2 * i, buttonsTop, kWidth / 2, kButtonHeight}
                               : Rect{box.x, buttonsTop + kButtonHeight * i, kWidth, kButtonHeight};
        hairline(cr, {frame.x, frame.y, frame.width, 0.5});
        if (sideBySide && i == 1) hairline(cr, {frame.x, frame.y, 0.5, frame.height});
        drawButton(cr, alert.buttons[i], i == 0, frame);
    }
}

}  // namespace device::screen
