// The floating volume's colours: the tint of a volume without a colour map of its own drawn
// exactly as before the colour tables came, and the colours that follow a Modality or a name.

#include "frame_fixture.h"
#include "gl_context.h"
#include "picture_check.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorlyn_test;

namespace {

const int kSize = 96;
const Dims kCube = {48, 48, 48};

class ColourMaps : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(sizeWindow(kSize, kSize)); }
};

// A ball in noise as reference, and a box moved aside by the registration as floating
// volume, turned and blended half and half: most pixels mix both volumes at many levels.
TEST_F(ColourMaps, TintIsDrawnExactlyAsTheStoredPictureOfTheGreyRampTint) {
    VolumeRecord reference = recordOf(kCube, ballValues(kCube, {24, 24, 24}, 14, 900, 0));
    std::vector<int> box = boxValues(kCube, {8, 10, 12}, {36, 40, 34}, 700, 0);
    const std::vector<int> noise = noiseValues(kCube, 0, 300);
    for (size_t i = 0; i < box.size(); ++i) {
        box[i] += noise[i];
    }
    VolumeRecord floating = recordOf(kCube, box);
    FrameRenderer renderer(reference, floating, kSize, kSize,
                           "1 0 0 6  0 1 0 -4  0 0 1 2  0 0 0 1");
    renderer->setRotation(20.0f, 35.0f, 0.0f);
    renderer->setThreshold(5);

    const Picture picture = renderer.frame();

    const Picture stored =
        readPng(std::string(QUORLYN_SOURCE_DIR) + "/tests/data/pictures/tinted_blend_96.png", 3);
    EXPECT_TRUE(picturesMatch(picture, stored, {0, 0.0}, "tinted"));
}

} // namespace
