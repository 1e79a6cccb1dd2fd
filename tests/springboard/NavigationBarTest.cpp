// The Settings navigation bar's layout: the title centred, shortened before the back button's
// title, and never nearer the back button than its gap.
#include <gtest/gtest.h>

#include "device/screen/SettingsLayout.h"

namespace springboard_tests {
namespace {
namespace sc = device::screen;

constexpr const char* kLong = "Kept applications";
constexpr const char* kBack = "Ferrowick";

sc::NavigationBarLayout barOf(const std::string& title, const std::string& back, double width) {
    return sc::navigationBarLayout(sc::SettingsPage{title, back, {}, 0}, width);
}

double titleWidth(const std::string& title) {
    return sc::lineWidth(title, sc::kBarTitleSize, true);
}

double right(const sc::Rect& rect) {
    return rect.x + rect.width;
}

// Centred, with the gap kept from the back button (none on the first page).
void expectCentredClear(const sc::NavigationBarLayout& bar, double width) {
    EXPECT_DOUBLE_EQ(bar.title.x + bar.title.width / 2, width / 2);
    EXPECT_GE(bar.title.x, right(bar.back) + sc::kTitleGap - 1e-9);
}

TEST(NavigationBarTest, TheTitleIsCentredAndWholeWhileItFitsBesideTheBackButton) {
    const sc::NavigationBarLayout first = barOf("Settings", "", 320);
    EXPECT_EQ(first.back.width, 0);
    EXPECT_DOUBLE_EQ(first.title.width, titleWidth("Settings"));
    expectCentredClear(first, 320);

    const sc::NavigationBarLayout pane = barOf("Ferrowick", "Settings", 320);
    EXPECT_DOUBLE_EQ(pane.title.width, titleWidth("Ferrowick"));
    EXPECT_DOUBLE_EQ(right(pane.back), sc::kBackLabelLeft +
                                           sc::lineWidth("Settings", sc::kBarTitleSize, false) +
                                           sc::kBackLabelPadding);
    expectCentredClear(pane, 320);
}

// The narrowest bar that holds the long title whole beside the whole back button, and a point
// either side of it.
TEST(NavigationBarTest, ANarrowerBarShortensTheTitleToItsGapFromTheBackButton) {
    const double backRight = right(barOf(kLong, kBack, 10000).back);
    const double fits = 2 * (backRight + sc::kTitleGap) + titleWidth(kLong);
    const sc::NavigationBarLayout wide = barOf(kLong, kBack, fits + 1);
    EXPECT_DOUBLE_EQ(wide.title.width, titleWidth(kLong));
    EXPECT_GT(wide.title.x, backRight + sc::kTitleGap);
    const sc::NavigationBarLayout narrow = barOf(kLong, kBack, fits - 1);
    EXPECT_NEAR(narrow.title.width, titleWidth(kLong) - 1, 1e-9);
    EXPECT_DOUBLE_EQ(right(narrow.back), backRight) << "the back button shortened first";
    EXPECT_NEAR(narrow.title.x, backRight + sc::kTitleGap, 1e-9);
    expectCentredClear(narrow, fits - 1);
}

// Once the title is down to its shortest, the back button's title gives way, down to the
// chevron alone; the title still keeps its gap.
TEST(NavigationBarTest, TheBackButtonShortensOnlyOnceTheTitleIsAtItsShortest) {
    const std::string back = "A page with a rather long title";
    const double backRight = right(barOf(kLong, back, 10000).back);
    const double atShortest = 2 * (backRight + sc::kTitleGap) + sc::kShortestTitle;
    const sc::NavigationBarLayout above = barOf(kLong, back, atShortest + 1);
    EXPECT_DOUBLE_EQ(right(above.back), backRight);
    EXPECT_NEAR(above.title.width, sc::kShortestTitle + 1, 1e-9);
    const sc::NavigationBarLayout below = barOf(kLong, back, atShortest - 1);
    EXPECT_LT(right(below.back), backRight);
    EXPECT_DOUBLE_EQ(below.title.width, sc::kShortestTitle);
    expectCentredClear(below, atShortest - 1);
    const sc::NavigationBarLayout tiny = barOf(kLong, back, 120);
    EXPECT_DOUBLE_EQ(right(tiny.back), sc::kBackLabelLeft + sc::kBackLabelPadding);
    expectCentredClear(tiny, 120);
}

}  // namespace
}  // namespace springboard_tests
