// The picture module that the tests, the benchmarks and the tools share: a comparison that let
// every picture pass, or a turned-over readback, would hide faults everywhere else.

#include "picture/picture.h"
#include "picture_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace quorlyn_picture;

namespace {

// A picture whose every byte differs, so that a pixel in the wrong place shows.
Picture numbered(int width, int height, int channels) {
    Picture picture(width, height, channels);
    for (size_t i = 0; i < picture.bytes.size(); ++i) {
        // 7 is odd, so the values repeat only after 256 bytes. The largest picture made here, 7 by
        // 3 with 4 channels, has 84; one of more than 256 bytes would hold equal bytes.
        picture.bytes[i] = uint8_t(i * 7 + 1);
    }
    return picture;
}

// Rows are 2 pixels of 3 bytes, so the last six bytes, 13 to 18, must come out on top. The bytes
// within a row keep their order: the picture is turned over, not rotated.
TEST(Picture, FromBottomRowsPutsTheFirstRowAtTheBottom) {
    const std::vector<uint8_t> rows = {1,  2,  3,  4,  5,  6,  7,  8,  9,
                                       10, 11, 12, 13, 14, 15, 16, 17, 18};
    const Picture picture = fromBottomRows(2, 3, 3, rows.data());

    ASSERT_EQ(picture.bytes.size(), rows.size());
    // Six bytes from the first pixel span the whole row, as pixels lie side by side without gaps.
    EXPECT_EQ(std::vector<uint8_t>(picture.pixel(0, 0), picture.pixel(0, 0) + 6),
              (std::vector<uint8_t>{13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(std::vector<uint8_t>(picture.pixel(0, 2), picture.pixel(0, 2) + 6),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Picture, RegionCopiesThePartAndRefusesOneBeyondThePicture) {
    const Picture whole = numbered(5, 4, 4);
    // Columns 1 to 3 and rows 2 to 3, which reaches the bottom edge exactly and is still allowed.
    const Picture part = region(whole, 1, 2, 3, 2);

    ASSERT_EQ(part.width, 3);
    ASSERT_EQ(part.height, 2);
    ASSERT_EQ(part.channels, 4);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(
                std::vector<uint8_t>(part.pixel(x, y), part.pixel(x, y) + 4),
                std::vector<uint8_t>(whole.pixel(x + 1, y + 2), whole.pixel(x + 1, y + 2) + 4))
                << x << ", " << y;
        }
    }
    // Columns 3 to 5 of a picture that ends at column 4. The part is refused whole, not cut to fit
    // as litFraction cuts its rectangle.
    EXPECT_TRUE(region(whole, 3, 0, 3, 1).empty()) << "one column beyond the right edge";
    EXPECT_TRUE(region(whole, 0, -1, 1, 1).empty());
    EXPECT_TRUE(region(whole, 0, 0, 0, 1).empty());
}

TEST(PictureComparison, GivesTheLargestAndTheMeanDifferenceOverEveryChannel) {
    // Two by two pixels of three channels give 12 values, so the mean is (9 + 3) / 12 = 1. The
    // differences have opposite signs, so a mean of signed values would give 0.5 and fail.
    Picture a(2, 2);
    Picture b(2, 2);
    b.pixel(1, 0)[2] = 9; // one channel of twelve, 9 levels off
    a.pixel(0, 1)[0] = 3; // another, 3 off

    const PictureDifference d = compare(a, b);

    EXPECT_TRUE(d.sameSize);
    EXPECT_EQ(d.largest, 9);
    EXPECT_DOUBLE_EQ(d.mean, 1.0);
    // Both limits are inclusive and both must hold; the next two lines tighten one at a time.
    EXPECT_TRUE(d.within({9, 1.0}));
    EXPECT_FALSE(d.within({8, 1.0}));
    EXPECT_FALSE(d.within({9, 0.99}));
    EXPECT_TRUE(compare(a, a).within({0, 0.0}));
}

TEST(PictureComparison, PicturesOfOtherSizesOrChannelsNeverMatch) {
    const Picture picture(4, 3, 3);
    // The 3 by 4 picture has as many bytes as the 4 by 3 one, so comparing byte counts would not
    // tell them apart.
    for (const Picture& other : {Picture(3, 4, 3), Picture(4, 2, 3), Picture(4, 3, 4), Picture()}) {
        const PictureDifference d = compare(picture, other);
        EXPECT_FALSE(d.sameSize);
        // The widest limits that 8-bit channels can need still must not let a different size
        // through.
        EXPECT_FALSE(d.within({255, 255.0}));
    }
}

TEST(LitExtent, SpansThePixelsWhoseBrightestColourExceedsTheLevel) {
    Picture picture(6, 5, 4);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            picture.pixel(x, y)[3] = 255; // opacity is no colour
        }
    }
    picture.pixel(1, 3)[1] = 9;  // lit above 8
    picture.pixel(4, 1)[2] = 40; // lit
    picture.pixel(5, 4)[0] = 8;  // not above 8

    const LitExtent lit = litExtent(picture, 8);

    // The lit pixels are (1, 3) and (4, 1). x1 and y1 lie one past the last lit column and row,
    // hence 5 and 4.
    EXPECT_EQ(lit.count, 2);
    EXPECT_EQ(lit.x0, 1);
    EXPECT_EQ(lit.y0, 1);
    EXPECT_EQ(lit.x1, 5);
    EXPECT_EQ(lit.y1, 4);
    // The brightest colour equals this level and does not exceed it, so nothing is lit.
    const LitExtent none = litExtent(picture, 40);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.x0 + none.y0 + none.x1 + none.y1, 0);
}

TEST(LitFraction, CountsWithinTheRectangleCutToThePicture) {
    Picture picture(4, 4);
    picture.pixel(0, 0)[0] = 200;
    picture.pixel(3, 3)[1] = 200;

    EXPECT_DOUBLE_EQ(litFraction(picture, 0, 0, 4, 4, 8), 2.0 / 16.0);
    // The rectangle is cut to columns and rows 0 and 1 before dividing: one lit pixel of 4, not of
    // the 49 asked for.
    EXPECT_DOUBLE_EQ(litFraction(picture, -5, -5, 2, 2, 8), 1.0 / 4.0);
    EXPECT_DOUBLE_EQ(litFraction(picture, 2, 2, 99, 99, 8), 1.0 / 4.0);
    EXPECT_DOUBLE_EQ(litFraction(picture, 0, 0, 4, 4, 200), 0.0);
    // No pixels must give 0, where a plain division would be 0 / 0.
    EXPECT_DOUBLE_EQ(litFraction(picture, 3, 0, 3, 4, 8), 0.0) << "an empty rectangle";
}

// --- PNG ---------------------------------------------------------------------------------

std::string temporaryPath(const std::string& name) {
    // An unset and an empty TMPDIR both fall back to /tmp.
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") +
           "/quorlyn_picture_test_" + name;
}

class PngFile : public testing::TestWithParam<int> {};

TEST_P(PngFile, ReadsBackAsTheSamePicture) {
    // The channel count is also part of the file name, so the two cases never share a file.
    const Picture picture = numbered(7, 3, GetParam());
    const std::string path = temporaryPath(std::to_string(GetParam()) + ".png");

    ASSERT_TRUE(writePng(path, picture));
    const Picture read = quorlyn_test::readPng(path, GetParam());
    // Removed before the comparison, so a mismatch leaves no file behind.
    std::remove(path.c_str());

    // PNG is lossless, so no difference is allowed.
    EXPECT_TRUE(compare(read, picture).within({0, 0.0}));
}

// Names must be unique, so a third channel count would need its own here.
INSTANTIATE_TEST_SUITE_P(Picture, PngFile, testing::Values(3, 4),
                         [](const auto& info) { return info.param == 3 ? "Rgb" : "Rgba"; });

// Both failures must come back as false.
TEST(PngWriter, IsNotWrittenForAnEmptyPictureOrAnUnwritablePath) {
    EXPECT_FALSE(writePng(temporaryPath("empty.png"), Picture()));
    EXPECT_FALSE(writePng("/nonexistent-folder/picture.png", Picture(2, 2)));
}

} // namespace
