// The colour maps' names and tables, as the command lines and the texture upload take them.

#include "render/colourMaps.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Rgb = std::array<float, 3>;

// Entry i of a table lies at the equalized value (i + 0.5) / 256.
Rgb entry(const std::vector<float>& table, int i) {
    // An entry is three neighbouring floats, red, green, blue, so entry 64 is floats 192 to 194.
    // The indexing is unchecked: `i` must lie in 0 .. 255 and the table must have its full length.
    return {table[size_t(3 * i)], table[size_t(3 * i + 1)], table[size_t(3 * i + 2)]};
}

TEST(ColourMapNames, EachNameGivesItsMapBack) {
    // The maps are listed by hand, here and in the test of the tables, so a new map is covered
    // once it is added to both lists and to the string of names below.
    for (ColourMap map : {ColourMap::Grey, ColourMap::Tint, ColourMap::Hot, ColourMap::Rainbow}) {
        EXPECT_EQ(colourMapNamed(nameOf(map)), map) << nameOf(map);
    }
    EXPECT_EQ(colourMapNames(), "grey, tint, hot, rainbow");
}

TEST(ColourMapNames, OthersNameNoMap) {
    // A name must match in full: case, spelling and a trailing space count, and "rainbow2" shows
    // that beginning with a known name is not enough.
    for (const char* name : {"", "Grey", "gray", "hot ", "jet", "rainbow2"}) {
        EXPECT_FALSE(colourMapNamed(name)) << "'" << name << "'";
    }
}

TEST(ColourTable, EveryTableHas256ColoursWithinZeroAndOne) {
    for (ColourMap map : {ColourMap::Grey, ColourMap::Tint, ColourMap::Hot, ColourMap::Rainbow}) {
        const std::vector<float> table = colourTable(map);
        ASSERT_EQ(table.size(), size_t(3 * kColourTableEntries)) << nameOf(map);
        for (float channel : table) {
            // A NaN fails both comparisons, so it is caught here as well.
            EXPECT_TRUE(channel >= 0.0f && channel <= 1.0f) << nameOf(map);
        }
    }
}

// The tint must reach the ray caster as exactly the floats it always used, and grey as white.
TEST(ColourTable, GreyAndTintAreOneColourThroughout) {
    const std::vector<float> grey = colourTable(ColourMap::Grey);
    const std::vector<float> tint = colourTable(ColourMap::Tint);
    for (int i = 0; i < kColourTableEntries; ++i) {
        // The floats are compared exactly, without a tolerance. The parentheses around `Rgb{...}`
        // keep the macro from splitting its arguments at the commas within the braces.
        EXPECT_EQ(entry(grey, i), (Rgb{1.0f, 1.0f, 1.0f})) << i;
        EXPECT_EQ(entry(tint, i), (Rgb{1.0f, 0.72f, 0.38f})) << i;
    }
}

TEST(ColourTable, OnlyGreyAndTintHoldOneColour) {
    EXPECT_TRUE(holdsOneColour(ColourMap::Grey));
    EXPECT_TRUE(holdsOneColour(ColourMap::Tint));
    EXPECT_FALSE(holdsOneColour(ColourMap::Hot));
    EXPECT_FALSE(holdsOneColour(ColourMap::Rainbow));
}

struct Landmark {
    ColourMap map;
    int index;
    Rgb colour;
    const char* what;
};

class ColourTableLandmark : public testing::TestWithParam<Landmark> {};

TEST_P(ColourTableLandmark, LiesWhereTheScaleSaysWithinHalfAnEntry) {
    const Landmark& l = GetParam();
    const Rgb colour = entry(colourTable(l.map), l.index);
    for (size_t c = 0; c < 3; ++c) {
        // The steepest ramps run from 0 to 1 over a quarter of the scale, as green does from blue
        // to cyan: 4/256 per entry. Entry 64 lies at 64.5/256, half an entry past the quarter, so
        // a channel may be off by 2/256, and 2.5/256 leaves a little room for rounding.
        EXPECT_NEAR(colour[c], l.colour[c], 2.5 / kColourTableEntries)
            << l.what << ", channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ColourTable, ColourTableLandmark,
    testing::Values(Landmark{ColourMap::Hot, 0, {0, 0, 0}, "hot iron starts black"},
                    Landmark{ColourMap::Hot, 64, {0.5f, 0, 0}, "dark red at a quarter"},
                    Landmark{ColourMap::Hot, 128, {1, 0, 0}, "red at the middle"},
                    Landmark{ColourMap::Hot, 192, {1, 0.5f, 0}, "orange at three quarters"},
                    Landmark{ColourMap::Hot, 255, {1, 1, 1}, "white at the top"},
                    Landmark{ColourMap::Rainbow, 0, {0, 0, 1}, "the rainbow starts blue"},
                    Landmark{ColourMap::Rainbow, 64, {0, 1, 1}, "cyan at a quarter"},
                    Landmark{ColourMap::Rainbow, 128, {0, 1, 0}, "green at the middle"},
                    Landmark{ColourMap::Rainbow, 192, {1, 1, 0}, "yellow at three quarters"},
                    Landmark{ColourMap::Rainbow, 255, {1, 0, 0}, "red at the top"}));

TEST(ColourMapForModality, PetAndNuclearMedicineAreHotDoseARainbowOthersTinted) {
    EXPECT_EQ(colourMapForModality("PT"), ColourMap::Hot);
    EXPECT_EQ(colourMapForModality("NM"), ColourMap::Hot);
    EXPECT_EQ(colourMapForModality("RTDOSE"), ColourMap::Rainbow);
    // The modality is matched exactly: lower-case "pt" is not PET, and "RTSTRUCT" gets nothing
    // from sharing its first letters with "RTDOSE". An empty modality takes the tint too.
    for (const char* other : {"MR", "CT", "", "pt", "RTSTRUCT"}) {
        EXPECT_EQ(colourMapForModality(other), ColourMap::Tint) << "'" << other << "'";
    }
}

} // namespace
