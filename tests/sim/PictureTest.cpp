// The picture that `render` draws: the buttons must show their own artwork where their frames
// put them, at twice the point size.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "tests/support/BuildUnderTest.h"
#include "tests/support/SimProcess.h"
#include "tools/sim/Artifacts.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Runner.h"

namespace sim {
namespace {
namespace fs = std::filesystem;

struct Pixel {
    int red, green, blue, alpha;
};

// The colour at (x, y) of a PNG file, as cairo reads it (premultiplied ARGB, one word a pixel).
Pixel pixelAt(const fs::path& png, int x, int y) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << png;
    Pixel pixel{-1, -1, -1, -1};
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        x < cairo_image_surface_get_width(surface) && y < cairo_image_surface_get_height(surface)) {
        cairo_surface_flush(surface);
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        std::uint32_t word = reinterpret_cast<const std::uint32_t*>(row)[x];
        pixel =
            Pixel{int(word >> 16 & 0xff), int(word >> 8 & 0xff), int(word & 0xff), int(word >> 24)};
    }
    cairo_surface_destroy(surface);
    return pixel;
}

std::pair<int, int> pictureSize(const fs::path& png) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    std::pair<int, int> size{cairo_image_surface_get_width(surface),
                             cairo_image_surface_get_height(surface)};
    cairo_surface_destroy(surface);
    return size;
}

bool close(const Pixel& a, const Pixel& b) {
    auto near = [](int u, int v) { return u - v <= 8 && v - u <= 8; };
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue) &&
           near(a.alpha, b.alpha);
}

// The centre of an artwork image, drawn at 2x like the picture.
Pixel artworkCentre(const std::string& image) {
    fs::path file = builtArtifacts().artwork / image;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    int width = cairo_image_surface_get_width(surface),
        height = cairo_image_surface_get_height(surface);
    cairo_surface_destroy(surface);
    return pixelAt(file, width / 2, height / 2);
}

class PictureTest : public ::testing::Test {
  protected:
    void render(const std::string& scenario) {
        RunOptions options = testing_support::runOptionsUnderTest();
        options.out = out.path();
        std::ostringstream trace, report, errors;
        ASSERT_EQ(runScenario({"t.scn", scenario}, root, options, {trace, report, errors}),
                  kAllHeld)
            << errors.str();
    }
    DeviceRoot root{std::nullopt};
    DeviceRoot out{std::nullopt};
};

// The kill button's centre in picture pixels: (291 + 14.5, 537 + 15.5) or (0 + 14.5, ...) at 2x.
constexpr int kRightCentreX = 611, kLeftCentreX = 29, kCentreY = 1105;

TEST_F(PictureTest, TheKillButtonIsDrawnFromItsArtworkWhereItsFrameIs) {
    render(R"(app launch com.example.mail
prefs set enable true
switcher show
expect buttons kill@291,537,29x31
render right.png
prefs set Left true
prefs set legacy true
switcher hide
switcher show
expect buttons kill@0,537,29x31
render sub/left.png
)");
    Pixel badge = artworkCentre("Kill-Badge.png");
    Pixel legacyBadge = artworkCentre("Legacy-Kill-Badge.png");
    ASSERT_EQ(badge.alpha, 255)
        << "the badge's centre must be opaque for this test to mean anything";
    EXPECT_TRUE(close(pixelAt(out.path() / "right.png", kRightCentreX, kCentreY), badge));
    EXPECT_FALSE(close(pixelAt(out.path() / "right.png", kLeftCentreX, kCentreY), badge));
    EXPECT_TRUE(close(pixelAt(out.path() / "sub/left.png", kLeftCentreX, kCentreY), legacyBadge));
    EXPECT_FALSE(close(pixelAt(out.path() / "sub/left.png", kRightCentreX, kCentreY), legacyBadge));
}

TEST_F(PictureTest, BigButtonsAreDrawnInBothLowerCorners) {
    render("prefs set enable true\nprefs set BigButtons true\nswitcher show\nrender big.png\n");
    // Centres of 40 x 40 buttons at (0, 528) and (280, 528), at 2x.
    EXPECT_TRUE(close(pixelAt(out.path() / "big.png", 40, 1096), artworkCentre("Kill-Left.png")));
    EXPECT_TRUE(close(pixelAt(out.path() / "big.png", 600, 1096), artworkCentre("Kill-Right.png")));
}

// A screen is drawn up to 2048 points on a side; a larger one is refused, naming its size, and
// no picture is written.
TEST_F(PictureTest, AScreenOf2048PointsIsDrawn) {
    render("device ios 8.4 screen 320x2048\nrender tall.png\n");
    EXPECT_EQ(pictureSize(out.path() / "tall.png"), std::make_pair(640, 4096));
}

// Refused as the device boots, before anything runs, rather than at the first picture.
TEST_F(PictureTest, AScreenTooLargeToDrawIsRefusedWithItsSize) {
    RunOptions options = testing_support::runOptionsUnderTest();
    options.out = out.path();
    std::ostringstream trace, report, errors;
    EXPECT_EQ(runScenario({"t.scn", "device ios 8.4 screen 320x2049\nrender taller.png\n"}, root,
                          options, {trace, report, errors}),
              kLineError);
    EXPECT_NE(errors.str().find("t.scn:1: the screen \"320x2049\" is out of bounds: each side "
                                "must be 1 to 2048 points"),
              std::string::npos)
        << errors.str();
    EXPECT_EQ(trace.str(), "");
    EXPECT_FALSE(fs::exists(out.path() / "taller.png"));
}

// `render FILE strip` draws the switcher's whole strip of cards, every card in view, and
// `beside EARLIER` sets the strip drawn before to its left: the cards a kill quit are there on
// the left and gone on the right.
TEST_F(PictureTest, AWholeStripIsDrawnBesideTheStripBeforeIt) {
    render(R"(prefs set enable true
prefs keep com.example.b
app launch com.example.a
app launch com.example.b
app launch com.example.c
app launch com.example.d
app launch com.example.e
switcher show
render before.png strip
tap kill
expect running com.example.b
render kill.png strip beside before.png
)");
    // Six cards of 320 x 0.42 points with 10-point gaps; then a 16-point gap and a strip of two
    // cards, which takes the screen's width; at 2x.
    EXPECT_EQ(pictureSize(out.path() / "before.png"), std::make_pair(1752, 1136));
    EXPECT_EQ(pictureSize(out.path() / "kill.png"), std::make_pair(2424, 1136));
    const Pixel white{255, 255, 255, 255};
    // The third card's screen, 150 points below the cards' top (161): in the strip before the
    // kill, and not in the one after it, which ends at its second card.
    for (const char* picture : {"before.png", "kill.png"})
        EXPECT_TRUE(close(pixelAt(out.path() / picture, 2 * 320, 2 * 311), white)) << picture;
    EXPECT_FALSE(close(pixelAt(out.path() / "kill.png", 2 * (892 + 320), 2 * 311), white));
    EXPECT_TRUE(close(pixelAt(out.path() / "kill.png", 2 * (892 + 200), 2 * 311), white));

    for (const auto& [lines, says] : {
             std::pair{"render hidden.png strip\n", "stdin:1: the switcher is hidden"},
             std::pair{"switcher show\nrender late.png strip beside none.png\n",
                       "stdin:2: no strip was drawn into \"none.png\" before"},
         }) {
        const testing_support::SimResult refused =
            testing_support::runSim({"run", "-", "--out", out.path().string()}, lines);
        EXPECT_EQ(refused.code, kLineError);
        EXPECT_NE(refused.err.find(says), std::string::npos) << refused.err;
    }
}

// In every orientation the picture is the screen as the user then sees it, and the kill button is
// drawn where its frame puts it: upside down and unknown lay out as portrait.
TEST_F(PictureTest, TheKillButtonFollowsItsFrameInEveryOrientation) {
    struct Case {
        const char* orientation;
        int width, height;     // of the picture
        int centreX, centreY;  // of the right kill button, at 2x
    };
    const Case cases[] = {
        {"portrait", 640, 1136, kRightCentreX, kCentreY},
        {"upside-down", 640, 1136, kRightCentreX, kCentreY},
        {"unknown", 640, 1136, kRightCentreX, kCentreY},
        // (568 - 29 + 14.5, 320 - 31 + 15.5) at 2x
        {"landscape-left", 1136, 640, 1107, 609},
        {"landscape-right", 1136, 640, 1107, 609},
    };
    std::string scenario = "app launch com.example.mail\nprefs set enable true\n";
    for (const Case& c : cases) {
        scenario += std::string("orientation ") + c.orientation + "\nswitcher show\nrender " +
                    c.orientation + ".png\nswitcher hide\n";
    }
    render(scenario);
    const Pixel badge = artworkCentre("Kill-Badge.png");
    for (const Case& c : cases) {
        const fs::path picture = out.path() / (std::string(c.orientation) + ".png");
        EXPECT_TRUE(close(pixelAt(picture, c.centreX, c.centreY), badge)) << c.orientation;
        EXPECT_EQ(pictureSize(picture), std::make_pair(c.width, c.height)) << c.orientation;
    }
}

}  // namespace
}  // namespace sim
