// The screen picture: buttons drawn from their own images at their frames, at twice the size.
#include <fstream>

#include "device/uikit/ScreenRenderer.h"
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

struct Pixel {
    int red, green, blue, alpha;
};

class ScreenRendererTest : public UIKitTest {
  protected:
    // Renders and decodes the picture; `pixel` then answers its premultiplied components.
    void render(const device::ScreenPicture& picture) {
        const std::filesystem::path file = root_ / "picture.png";
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before cairo opens it on the next line.
        std::ofstream(file, std::ios::binary) << device::screenPng(picture);
        picture_.reset(cairo_image_surface_create_from_png(file.c_str()));
        // A failure here returns from render only; the calling test carries on.
        ASSERT_EQ(cairo_surface_status(picture_.get()), CAIRO_STATUS_SUCCESS);
    }
    int width() const { return cairo_image_surface_get_width(picture_.get()); }
    int height() const { return cairo_image_surface_get_height(picture_.get()); }
    // The coordinates are picture pixels, two to a screen point. They must lie inside the picture,
    // and render must have run first.
    Pixel pixel(int x, int y) const {
        cairo_surface_flush(picture_.get());
        // Rows lie a stride apart, which may be more than four bytes per pixel, so the step to row
        // y is made in bytes before the row is read as 32-bit pixels.
        const unsigned char* row =
            cairo_image_surface_get_data(picture_.get()) +
            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(picture_.get());
        const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[x];
        return Pixel{int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF),
                     int(argb >> 24)};
    }
    // A container holding one button at `frame` with a solid 8 x 8 pixel image at scale 1.
    id containerWithButton(CGRect frame) {
        writeDeviceFile("/var/mobile/green.png", solidPng(8, 8, 0, 1, 0, 1));
        id container = newView(CGRectMake(0, 0, 320, 568));
        // Button and image are autoreleased, so both are placed within one event: the container
        // then keeps the button, and the button its image, when the pool drains. The container
        // itself is owned by the calling test.
        event([&] {
            id shown = button();
            host::send(shown, "setImage:forState:"_sel, imageAt("/var/mobile/green.png"), 0UL);
            host::send(shown, "setFrame:"_sel, frame);
            host::send(container, "addSubview:"_sel, shown);
        });
        return container;
    }

    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> picture_{
        nullptr, cairo_surface_destroy};
};

// The margins allow for small differences from drawing and rounding. Alpha is not looked at.
bool isGreen(Pixel p) {
    return p.green > 240 && p.red < 20 && p.blue < 20;
}

TEST_F(ScreenRendererTest, AButtonImageIsDrawnCentredInItsFrameAtTwiceTheSize) {
    // The margin is (16 - 8) / 2 = 4 points, so the image covers pixels 208 to 224 across and 1008
    // to 1024 down. Columns 209 and 222 fall inside it, 206 and 226 outside.
    id container = containerWithButton(CGRectMake(100, 500, 16, 16));  // image centred at 104..112
    device::ScreenPicture picture;
    picture.switcherShowing = true;
    picture.cards = {"Home", "Mail"};
    picture.container = container;
    render(picture);

    EXPECT_EQ(width(), 640);
    EXPECT_EQ(height(), 1136);
    EXPECT_TRUE(isGreen(pixel(2 * 104 + 1, 2 * 504 + 1)));
    EXPECT_TRUE(isGreen(pixel(2 * 112 - 2, 2 * 512 - 2)));
    EXPECT_FALSE(isGreen(pixel(2 * 104 - 2, 2 * 508)));  // left of the image, inside the frame
    EXPECT_FALSE(isGreen(pixel(2 * 112 + 2, 2 * 508)));
    host::send(container, "release"_sel);
}

TEST_F(ScreenRendererTest, LandscapeIsDrawnAsTheUserSeesItWithButtonsAtTheirFrames) {
    // The image fills this frame, so its centre is point (543,293), pixel (1086,586). An x of 539
    // fits the 568-point landscape width but lies beyond the container's own 320 points.
    id container = containerWithButton(CGRectMake(539, 289, 8, 8));
    device::ScreenPicture picture;
    // 3 is a landscape orientation, so the picture's sides change places: 1136 x 640 instead of
    // 640 x 1136.
    picture.orientation = 3;
    picture.homeApps = {"Mail", "Music"};
    picture.container = container;
    render(picture);

    EXPECT_EQ(width(), 1136);
    EXPECT_EQ(height(), 640);
    EXPECT_TRUE(isGreen(pixel(2 * 543, 2 * 293)));
    host::send(container, "release"_sel);
}

}  // namespace
}  // namespace uikit_test
