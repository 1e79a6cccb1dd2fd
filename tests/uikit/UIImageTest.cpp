// Images: PNG files of the device decoded for real; nothing for a file that is no PNG.
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

using ImageTest = UIKitTest;

// The picture is red at half alpha because that tells straight from premultiplied colour: straight
// red stays 255, while premultiplied red would be about 128.
TEST_F(ImageTest, DecodesStraightRgbaAndReportsPointsFromTheFileDensity) {
    writeDeviceFile("/var/mobile/half-red.png", solidPng(3, 2, 1.0, 0.0, 0.0, 0.5));
    installArtwork();
    event([] {
        id plain = imageAt("/var/mobile/half-red.png");
        const device::DecodedImage* decoded = device::decodedImage(plain);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->path, "/var/mobile/half-red.png");
        EXPECT_EQ(decoded->pixelWidth, 3);
        EXPECT_EQ(decoded->pixelHeight, 2);
        // solidPng writes no density, so one pixel counts as one point and the size below equals
        // the pixel size.
        EXPECT_EQ(decoded->scale, 1.0);
        // Four bytes per pixel without padding between rows: 3 x 2 x 4 = 24.
        ASSERT_EQ(decoded->rgba.size(), 3u * 2u * 4u);
        EXPECT_EQ(decoded->rgba[0], 255);
        EXPECT_EQ(decoded->rgba[1], 0);
        // Half of 255 is 127.5, so rounding either way is accepted.
        EXPECT_NEAR(decoded->rgba[3], 128, 1);
        const CGSize plainSize = host::send<CGSize>(plain, "size"_sel);
        EXPECT_EQ(plainSize.width, 3.0);
        EXPECT_EQ(plainSize.height, 2.0);

        id badge = imageAt(std::string(kSpringBoardFolder) + "/Kill-Badge.png");
        ASSERT_NE(device::decodedImage(badge), nullptr);
        EXPECT_EQ(device::decodedImage(badge)->pixelWidth, 58);
        // The artwork file does carry a density: 58 pixels at scale 2 make the 29 points expected
        // below.
        EXPECT_EQ(device::decodedImage(badge)->scale, 2.0);
        const CGSize badgeSize = host::send<CGSize>(badge, "size"_sel);
        EXPECT_EQ(badgeSize.width, 29.0);
        EXPECT_EQ(badgeSize.height, 31.0);
    });
}

TEST_F(ImageTest, ReadsTheFileAnewEachTime) {
    const std::string path = "/var/mobile/changing.png";
    writeDeviceFile(path, solidPng(1, 1, 0, 0, 1, 1));
    event([&] {
        // Blue is the third component and green the second. An image cached by path would still be
        // blue at the second look, with 0 for green.
        EXPECT_EQ(device::decodedImage(imageAt(path))->rgba[2], 255);
        writeDeviceFile(path, solidPng(1, 1, 0, 1, 0, 1));
        EXPECT_EQ(device::decodedImage(imageAt(path))->rgba[1], 255);
    });
    // One read for each of the two images, so neither came from a cache and neither read the file
    // twice.
    EXPECT_EQ(device::fileSystem().readCount(path), 2);
}

TEST_F(ImageTest, AFileThatIsNoCompletePngGivesNil) {
    const std::string png = solidPng(16, 16, 0, 1, 0, 1);
    writeDeviceFile("/var/mobile/truncated.png", png.substr(0, png.size() / 2));
    writeDeviceFile("/var/mobile/text.png", "not a picture");
    writeDeviceFile("/var/mobile/empty.png", "");
    std::string flipped = png;
    // A PNG has 8 signature bytes, then 4 of length and 4 of chunk type. Width fills bytes 16 to
    // 19, so byte 20 begins the height.
    flipped[20] ^= 0x55;  // inside the header chunk: its checksum no longer holds
    writeDeviceFile("/var/mobile/flipped.png", flipped);
    // A folder with a picture's name: the path exists but has no file contents to decode.
    std::filesystem::create_directories(root_ / "var/mobile/folder.png");
    event([] {
        for (const char* path :
             {"/var/mobile/truncated.png", "/var/mobile/text.png", "/var/mobile/empty.png",
              "/var/mobile/flipped.png", "/var/mobile/folder.png", "/var/mobile/missing.png",
              "/../outside.png", "relative.png", ""}) {
            // Names the path in a failure message, since all the cases share one check.
            SCOPED_TRACE(path);
            EXPECT_EQ(imageAt(path), nil);
        }
        EXPECT_EQ(host::send<id>(objc_getClass("UIImage"), "imageWithContentsOfFile:"_sel, id{nil}),
                  nil);
    });
    // Counted after the pool has drained, so a failed load may not leave a half-made image object
    // behind.
    EXPECT_EQ(device::liveObjectCount("UIImage"), 0);
}

}  // namespace
}  // namespace uikit_test
