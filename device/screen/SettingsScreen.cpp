// The Settings application in front: a grouped table, as iOS 7 and 8 draw it, under a
// navigation bar with the page's title and the way back.
#include "device/screen/Screens.h"
#include "device/screen/SettingsLayout.h"

namespace device::screen {

namespace {

const Colour kTableBackground{0.937, 0.937, 0.957};
const Colour kSeparator{0.78, 0.78, 0.8};
const Colour kSecondaryText{0.43, 0.43, 0.45};
const Colour kSwitchOn{0.3, 0.85, 0.39};

void drawSwitch(cairo_t* cr, double right, double centreY, bool on) {
    const Rect track{right - 51, centreY - 15.5, 51, 31};
    if (on) {
        fillRoundedRect(cr, track, 15.5, kSwitchOn);
    } else {
        fillRoundedRect(cr, track, 15.5, {0.9, 0.9, 0.91});
        fillRoundedRect(cr, {track.x + 1.5, track.y + 1.5, track.width - 3, track.height - 3}, 14,
                        kWhite);
    }
    const double knobX = on ? track.x + track.width - 15.5 : track.x + 15.5;
    fillCircle(cr, knobX, centreY + 1, 14, {0, 0, 0, 0.15});
    fillCircle(cr, knobX, centreY, 14, kWhite);
    setColour(cr, {0, 0, 0, 0.1});
    cairo_set_line_width(cr, 0.5);
    cairo_arc(cr, knobX, centreY, 14, 0, 2 * 3.141592653589793);
    cairo_stroke(cr);
}

void drawChevron(cairo_t* cr, double right, double centreY) {
    setColour(cr, {0.78, 0.78, 0.8});
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, right - 8, centreY - 6);
    cairo_line_to(cr, right - 2, centreY);
    cairo_line_to(cr, right - 8, centreY + 6);
    cairo_stroke(cr);
}

void drawRow(cairo_t* cr, const SettingsRow& row, const Rect& frame, bool last) {
    cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
    setColour(cr, kWhite);
    cairo_fill(cr);
    const double centreY = frame.y + frame.height / 2;
    const double right = frame.width - 15;
    double left = 15;
    if (row.kind == SettingsRow::Kind::app || row.kind == SettingsRow::Kind::link) {
        drawAppIcon(cr, {row.key.empty() ? row.label : row.key, row.label}, left, centreY - 14.5,
                    29);
        left += 44;
    }
    // The label has the room the row's control leaves it.
    const double control = row.kind == SettingsRow::Kind::text ? frame.width * 0.35 : 61;
    useFont(cr, 17);
    drawText(cr, row.label, left, centreY + 6, right - control - left, Align::left, kBlack);
    switch (row.kind) {
        case SettingsRow::Kind::toggle:
        case SettingsRow::Kind::app:
            drawSwitch(cr, right, centreY, row.on);
            break;
        case SettingsRow::Kind::text:
            drawText(cr, row.text, right, centreY + 6, control - 10, Align::right, kSecondaryText);
            break;
        case SettingsRow::Kind::link:
            drawChevron(cr, right, centreY);
            break;
        case SettingsRow::Kind::plain:
            break;
    }
    cairo_rectangle(cr, last ? 0 : 15, frame.y + frame.height - 0.5, frame.width, 0.5);
    setColour(cr, kSeparator);
    cairo_fill(cr);
}

void drawGroups(cairo_t* cr, const SettingsPage& page, const SettingsLayout& layout, double width) {
    for (const SettingsRowPlace& place : layout.rows) {
        const SettingsGroup& group = page.groups[place.group];
        if (place.row == 0) {
            cairo_rectangle(cr, 0, place.frame.y - 0.5, width, 0.5);
            setColour(cr, kSeparator);
            cairo_fill(cr);
        }
        drawRow(cr, group.rows[place.row], place.frame, place.row + 1 == group.rows.size());
    }
    for (std::size_t g = 0; g < page.groups.size(); ++g) {
        const SettingsGroup& group = page.groups[g];
        useFont(cr, 13);
        std::string header;
        for (char c : group.header) header += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        drawText(cr, header, 15, layout.headerBaselines[g], width - 30, Align::left,
                 kSecondaryText);
        const double lines = layout_detail::footerLines(group.footer, width - 30);
        double baseline = layout.footerTops[g] + 13;
        for (const std::string& line :
             wrapped(cr, group.footer, width - 30, static_cast<std::size_t>(lines))) {
            drawText(cr, line, 15, baseline, width - 30, Align::left, kSecondaryText);
            baseline += 17;
        }
    }
}

void drawNavigationBar(cairo_t* cr, const SettingsPage& page, const SettingsLayout& layout,
                       double width) {
    cairo_rectangle(cr, 0, 0, width, kSettingsBarBottom);
    setColour(cr, {0.97, 0.97, 0.97});
    cairo_fill(cr);
    cairo_rectangle(cr, 0, kSettingsBarBottom - 0.5, width, 0.5);
    setColour(cr, {0.7, 0.7, 0.72});
    cairo_fill(cr);
    useFont(cr, kBarTitleSize, Weight::bold);
    drawText(cr, page.title, layout.title.x + layout.title.width / 2, kStatusBarHeight + 28,
             layout.title.width, Align::centre, kBlack);
    if (page.back.empty()) return;
    setColour(cr, kSystemBlue);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, 18, kStatusBarHeight + 13);
    cairo_line_to(cr, 10, kStatusBarHeight + 22);
    cairo_line_to(cr, 18, kStatusBarHeight + 31);
    cairo_stroke(cr);
    useFont(cr, kBarTitleSize);
    drawText(cr, page.back, kBackLabelLeft, kStatusBarHeight + 28,
             layout.back.width - kBackLabelLeft - kBackLabelPadding, Align::left, kSystemBlue);
}

}  // namespace

void drawSettingsScreen(const Canvas& canvas, const SettingsPage& page) {
    cairo_t* cr = canvas.cr;
    setColour(cr, kTableBackground);
    cairo_paint(cr);
    const SettingsLayout layout = settingsLayout(page, canvas.width);
    cairo_save(cr);
    cairo_rectangle(cr, 0, kSettingsBarBottom, canvas.width, canvas.height - kSettingsBarBottom);
    cairo_clip(cr);
    drawGroups(cr, page, layout, canvas.width);
    cairo_restore(cr);
    drawNavigationBar(cr, page, layout, canvas.width);
}

}  // namespace device::screen
