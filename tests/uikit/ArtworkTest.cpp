// The button artwork: six PNG files that the device decodes at their sizes in points, the
// legacy set unlike the plain one; and the switch's glyph at its three scales.
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

using ArtworkTest = UIKitTest;

TEST_F(ArtworkTest, EachImageDecodesAtItsPointSizeAndTheSetsDiffer) {
    const std::filesystem::path folder = root_ / "System/Library/CoreServices/SpringBoard.app";
    std::string error;
    ASSERT_TRUE(artwork::writeAll(folder, &error)) << error;
    const struct {
        const char* file;
        double width, height;
    } images[] = {
        {"Kill-Badge.png", 29, 31}, {"Kill-Left.png", 40, 40}, {"Kill-Right.png", 40, 40}};
    event([&] {
        for (const auto& expected : images) {
            SCOPED_TRACE(expected.file);
            id plain = imageAt(std::string(kSpringBoardFolder) + "/" + expected.file);
            id legacy = imageAt(std::string(kSpringBoardFolder) + "/Legacy-" + expected.file);
            ASSERT_NE(plain, nil);
            ASSERT_NE(legacy, nil);
            for (id image : {plain, legacy}) {
                const CGSize size = host::send<CGSize>(image, "size"_sel);
                EXPECT_EQ(size.width, expected.width);
                EXPECT_EQ(size.height, expected.height);
            }
            EXPECT_NE(device::decodedImage(plain)->rgba, device::decodedImage(legacy)->rgba);
        }
    });
}

// The switch's glyph: 29 x 29 points at each scale, its pixels drawn for that scale.
TEST_F(ArtworkTest, TheGlyphDecodesAt29PointsAtEachOfItsScales) {
    const std::filesystem::path folder = root_ / "System/Library/CoreServices/SpringBoard.app";
    std::string error;
    ASSERT_TRUE(artwork::writeAll(folder, &error)) << error;
    event([&] {
        for (const auto& [file, scale] :
             {std::pair{"glyph.png", 1.0}, std::pair{"glyph@2x.png", 2.0},
              std::pair{"glyph@3x.png", 3.0}}) {
            SCOPED_TRACE(file);
            id glyph = imageAt(std::string(kSpringBoardFolder) + "/Ferrowick.bundle/" + file);
            ASSERT_NE(glyph, nil);
            const CGSize size = host::send<CGSize>(glyph, "size"_sel);
            EXPECT_EQ(size.width, 29);
            EXPECT_EQ(size.height, 29);
            EXPECT_EQ(device::decodedImage(glyph)->scale, scale);
            EXPECT_EQ(device::decodedImage(glyph)->pixelWidth, 29 * scale);
        }
    });
}

TEST_F(ArtworkTest, AnUnwritableFolderIsReported) {
    writeDeviceFile("/blocked", "a file where the folder should be");
    std::string error;
    EXPECT_FALSE(artwork::writeAll(root_ / "blocked" / "artwork", &error));
    EXPECT_NE(error.find("blocked"), std::string::npos);
}

}  // namespace
}  // namespace uikit_test
