// Each kind of screen, drawn by `render` on a fresh device, against its picture in docs/screens/.
// A picture may differ from its golden by a little in any pixel (fonts and antialiasing differ
// between machines), and by more in only a few. To draw the goldens afresh after a deliberate
// change: `make screens`, then look at every picture before committing it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "tests/support/BuildUnderTest.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Runner.h"

namespace sim {
namespace {
namespace fs = std::filesystem;

// A pixel differs when one of its components differs by more than this; a picture matches while
// no more than kMostDiffering of its pixels differ.
constexpr int kComponentTolerance = 40;
constexpr double kMostDiffering = 0.001;

struct ScreenCase {
    const char* name;
    const char* scenario;
};

void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << screen.name;
}

const ScreenCase kScreens[] = {
    {"home", R"(app install com.example.mail Mail
app install com.example.music Music
app install com.example.notes "Notes and Sketches for Every Day"
app install com.example.maps Maps
app install com.example.photos Photos
app install com.example.weather Weather
)"},
    {"app", "app install com.example.mail Mail\napp launch com.example.mail\n"},
    {"switcher-ios8", R"(prefs set enable true
app install com.example.mail Mail
app install com.example.notes "Notes and Sketches for Every Day"
app launch com.apple.mobilesafari
app launch com.example.mail
app launch com.example.notes
switcher show
)"},
    {"slider-ios7", R"(device ios 7.1
prefs set enable true
app install com.example.mail Mail
app install com.example.notes "Notes and Sketches for Every Day"
app launch com.example.mail
app launch com.example.notes
switcher show
)"},
    {"big-buttons-landscape", R"(prefs set enable true
prefs set BigButtons true
orientation landscape-right
app install com.example.mail Mail
app launch com.example.mail
switcher show
)"},
    {"switcher-turned-landscape", R"(prefs set enable true
app install com.example.mail Mail
app launch com.example.mail
switcher show
orientation landscape-left
)"},
    {"lock", "lock\n"},
    {"control-center-on", "prefs set enable true\ncontrolcenter show\n"},
    {"control-center-off", "prefs set enable false\ncontrolcenter show\n"},
    {"control-center-ios7", R"(device ios 7.1
prefs set enable true
app install com.example.music Music
media play com.example.music
controlcenter show
)"},
    {"settings-pane", R"(settings open Ferrowick
settings toggle enable
)"},
    {"kept-applications", R"(app install com.example.mail Mail
app install com.example.maps Maps
settings open Ferrowick
settings link "Kept applications"
settings keep com.example.mail on
)"},
    {"alert", R"(prefs set enable true
app install com.example.mail Mail
app launch com.example.mail
lock
controlcenter show
switch tap
wait 2
expect alert "Device locked!"
)"},
};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface readPng(const fs::path& file) {
    return Surface(cairo_image_surface_create_from_png(file.c_str()), cairo_surface_destroy);
}

std::uint32_t pixelAt(cairo_surface_t* surface, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(surface) +
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int difference = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (difference > kComponentTolerance || difference < -kComponentTolerance) return false;
    }
    return true;
}

// How many pixels differ beyond the tolerance; -1 when the sizes differ or a file is no PNG.
long differingPixels(const fs::path& picture, const fs::path& golden) {
    Surface a = readPng(picture), b = readPng(golden);
    if (cairo_surface_status(a.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(b.get()) != CAIRO_STATUS_SUCCESS)
        return -1;
    const int width = cairo_image_surface_get_width(a.get());
    const int height = cairo_image_surface_get_height(a.get());
    if (width != cairo_image_surface_get_width(b.get()) ||
        height != cairo_image_surface_get_height(b.get()))
        return -1;
    long differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            differing += !near(pixelAt(a.get(), x, y), pixelAt(b.get(), x, y));
    }
    return differing;
}

long pixelCount(const fs::path& png) {
    Surface surface = readPng(png);
    return long(cairo_image_surface_get_width(surface.get())) *
           cairo_image_surface_get_height(surface.get());
}

class ScreenPicturesTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenPicturesTest, MatchesItsGolden) {
    const ScreenCase& screen = GetParam();
    const std::string file = std::string(screen.name) + ".png";
    DeviceRoot root{std::nullopt}, out{std::nullopt};
    RunOptions options = testing_support::runOptionsUnderTest();
    options.out = out.path();
    std::ostringstream trace, report, errors;
    ASSERT_EQ(runScenario({"t.scn", std::string(screen.scenario) + "render " + file + "\n"}, root,
                          options, {trace, report, errors}),
              kAllHeld)
        << errors.str();

    const fs::path golden = fs::path(FERROWICK_SOURCE_DIR) / "docs" / "screens" / file;
    if (std::getenv("FERROWICK_UPDATE_SCREENS") != nullptr) {
        fs::copy_file(out.path() / file, golden, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "wrote " << golden;
    }
    const long differing = differingPixels(out.path() / file, golden);
    if (differing != 0) {
        fs::create_directories("screens-seen");
        fs::copy_file(out.path() / file, fs::path("screens-seen") / file,
                      fs::copy_options::overwrite_existing);
    }
    ASSERT_GE(differing, 0) << "the picture and " << golden << " differ in size, or one is no PNG";
    EXPECT_LE(differing, kMostDiffering * pixelCount(golden))
        << differing << " pixels differ from " << golden << "; the picture drawn is in "
        << fs::absolute("screens-seen" / fs::path(file));
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenPicturesTest, ::testing::ValuesIn(kScreens),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

}  // namespace
}  // namespace sim
