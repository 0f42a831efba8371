// The floating volume's colours: the tint of a volume without a colour map of its own drawn
// exactly as before the colour tables came, and the colours that follow a Modality or a name.

#include "frame_fixture.h"
#include "gl_context.h"
#include "picture_check.h"
#include "shader_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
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
    MemoryVolume reference = recordOf(kCube, ballValues(kCube, {24, 24, 24}, 14, 900, 0));
    std::vector<int> box = boxValues(kCube, {8, 10, 12}, {36, 40, 34}, 700, 0);
    const std::vector<int> noise = noiseValues(kCube, 0, 300);
    for (size_t i = 0; i < box.size(); ++i) {
        box[i] += noise[i];
    }
    MemoryVolume floating = recordOf(kCube, box);
    FrameRenderer renderer(reference, floating, kSize, kSize,
                           "1 0 0 6  0 1 0 -4  0 0 1 2  0 0 0 1");
    renderer->setRotation(20.0f, 35.0f, 0.0f);
    renderer->setThreshold(5);

    const Picture picture = renderer.frame();

    const Picture stored =
        readPng(std::string(QUORLYN_SOURCE_DIR) + "/tests/data/pictures/tinted_blend_96.png", 3);
    EXPECT_TRUE(picturesMatch(picture, stored, {0, 0.0}, "tinted"));
}

// --- Colours by Modality and by name --------------------------------------------------------

// A ball of value 500 in the middle and a slab of value 1000 along the left face, in empty
// space.  Equalization spreads the values by their counts: the slab holds a little fewer
// samples than the ball, so that the ball lands a little above the middle of the levels,
// where hot iron is red and the rainbow green.
std::vector<int> ballBesideASlab() {
    std::vector<int> values = ballValues(kCube, {24, 24, 24}, 12, 500, 0);
    const std::vector<int> slab = boxValues(kCube, {0, 0, 0}, {3, 48, 48}, 1000, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] += slab[i];
    }
    return values;
}

// The floating volume alone, of the given Modality, drawn with the colours it chose or with
// `map` given after the start-up.
Picture floatingPicture(const char* modality, std::optional<ColourMap> map = std::nullopt) {
    MemoryVolume reference = recordOf(kCube, ballBesideASlab());
    MemoryVolume floating = recordOf(kCube, ballBesideASlab());
    std::strncpy(floating.get()->modality, modality, sizeof(floating.get()->modality) - 1);
    FrameRenderer renderer(reference, floating, kSize, kSize);
    renderer.blend(1.0f);
    if (map) {
        renderer->setFloatColours(*map);
    }
    return renderer.frame();
}

const int kMiddle = kSize / 2;

struct Channels {
    int red, green, blue;
};

Channels middleOf(const Picture& picture) {
    const uint8_t* p = picture.pixel(kMiddle, kMiddle);
    return {p[0], p[1], p[2]};
}

struct ModalityCase {
    const char* modality;
    ColourMap expected;
};

class ColoursByModality : public ColourMaps, public testing::WithParamInterface<ModalityCase> {};

// The picture of the Modality's volume is the one that the colour map chosen by name draws.
TEST_P(ColoursByModality, AreThoseOfTheMapNamedForIt) {
    const Picture byModality = floatingPicture(GetParam().modality);
    const Picture byName = floatingPicture("", GetParam().expected);

    EXPECT_TRUE(picturesMatch(byModality, byName, {0, 0.0}, GetParam().modality));
}

INSTANTIATE_TEST_SUITE_P(
    ColourMaps, ColoursByModality,
    testing::Values(ModalityCase{"PT", ColourMap::Hot}, ModalityCase{"NM", ColourMap::Hot},
                    ModalityCase{"RTDOSE", ColourMap::Rainbow}, ModalityCase{"MR", ColourMap::Tint},
                    ModalityCase{"CT", ColourMap::Tint}, ModalityCase{"", ColourMap::Tint}),
    [](const auto& info) {
        const std::string name = info.param.modality;
        return name.empty() ? std::string("None") : name;
    });

TEST_F(ColourMaps, PetIsHotIronRedWithoutBlueWhereTheTintHasBlue) {
    const Channels hot = middleOf(floatingPicture("PT"));
    const Channels tint = middleOf(floatingPicture("MR"));

    EXPECT_GT(hot.red, 64);
    EXPECT_LT(hot.green, hot.red / 4) << "hot iron turns yellow only over the upper levels";
    EXPECT_LT(hot.blue, hot.red / 8) << "hot iron turns white only over the top quarter";
    EXPECT_GT(tint.blue, tint.red / 4) << "the tint's blue is 0.38 of its red";
}

TEST_F(ColourMaps, DoseRainbowHasGreenAboveRedAndBlue) {
    const Channels dose = middleOf(floatingPicture("RTDOSE"));

    // The middle levels of the rainbow are green.
    EXPECT_GT(dose.green, 64);
    EXPECT_GT(dose.green, dose.red);
    EXPECT_GT(dose.green, dose.blue);
}

// The name replaces the map after the start-up too: the table is made again at once.
TEST_F(ColourMaps, GreyNamedForPetDrawsItGrey) {
    const Channels grey = middleOf(floatingPicture("PT", ColourMap::Grey));

    EXPECT_GT(grey.red, 64);
    EXPECT_EQ(grey.green, grey.red);
    EXPECT_EQ(grey.blue, grey.red);
}

TEST_F(ColourMaps, ReferenceStaysGreyWhateverTheFloatingColours) {
    MemoryVolume reference = recordOf(kCube, ballBesideASlab());
    MemoryVolume floating = recordOf(kCube, ballBesideASlab());
    std::strncpy(floating.get()->modality, "PT", sizeof(floating.get()->modality) - 1);
    FrameRenderer renderer(reference, floating, kSize, kSize);
    renderer.blend(0.0f);

    const Channels grey = middleOf(renderer.frame());

    EXPECT_GT(grey.red, 64);
    EXPECT_EQ(grey.green, grey.red);
    EXPECT_EQ(grey.blue, grey.red);
}

// The table reaches the GL as the very floats of the map, so that the tint's colour stays
// exact; it is remade when the map changes.
TEST_F(ColourMaps, TextureHoldsTheMapsFloatsOnUnitEight) {
    MemoryVolume reference = noiseRecord({8, 8, 8});
    MemoryVolume floating = noiseRecord({8, 8, 8});
    FrameRenderer renderer(reference, floating, kSize, kSize);

    for (ColourMap map : {ColourMap::Tint, ColourMap::Hot}) {
        renderer->setFloatColours(map);
        const GLuint table = quorRender3DTestAccess::floatColourTable(renderer.get());
        ASSERT_NE(table, 0u);
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_1D, table, GL_TEXTURE_INTERNAL_FORMAT),
                  GL_RGB32F);
        const std::vector<float> expected = colourTable(map);
        const std::vector<unsigned char> bytes =
            textureBytes(GL_TEXTURE_1D, table, GL_RGB, GL_FLOAT, expected.size() * sizeof(float));
        std::vector<float> texels(expected.size());
        std::memcpy(texels.data(), bytes.data(), bytes.size());
        EXPECT_EQ(texels, expected) << nameOf(map);
    }
}

// Grey and the tint are drawn by the program that reads their one colour once per ray, the
// other maps by the one that reads the table at every sample; the program follows the map
// when it changes after the start-up.
TEST_F(ColourMaps, OnlyOneColourMapsReadTheirColourOncePerRay) {
    MemoryVolume reference = noiseRecord({8, 8, 8});
    MemoryVolume floating = noiseRecord({8, 8, 8});
    FrameRenderer renderer(reference, floating, kSize, kSize);

    for (ColourMap map :
         {ColourMap::Tint, ColourMap::Hot, ColourMap::Grey, ColourMap::Rainbow, ColourMap::Tint}) {
        renderer->setFloatColours(map);
        const std::string source = shaderSource(attachedShader(
            quorRender3DTestAccess::raytraceProgram(renderer.get()), GL_FRAGMENT_SHADER));
        ASSERT_NE(source, "");
        EXPECT_EQ(source.find("#define FLOAT_COLOURS_CONSTANT") != std::string::npos,
                  holdsOneColour(map))
            << nameOf(map);
    }
}

} // namespace
