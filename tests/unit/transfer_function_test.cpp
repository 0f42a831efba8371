/*
 * Pins the bytes of the lookup tables a transfer function builds: gray-scale curves chosen by tag,
 * a 256-entry window ramp for tag 4 with a bit depth, and a fixed colour table. Each successful
 * call hands back an array and its length through output pointers, and the tests copy the array
 * into a vector of ints and free it before comparing. A further group checks that refused requests
 * write to neither output.
 */
#include "render/transferFunction.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Takes ownership of table and frees it on return, once the copy is made, so the caller's pointer
// is dead afterwards. elemSize counts entries of one byte each.
std::vector<int> TakeTable(unsigned char* table, int elemSize) {
    const std::unique_ptr<unsigned char[]> owned(table);
    return std::vector<int>(table, table + elemSize);
}

// An expected entry of -1 is not checked.
void ExpectTable(const std::vector<int>& actual, const std::vector<int>& expected) {
    // A size mismatch leaves this function only, before the loop could index past the end of
    // actual.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] >= 0) {
            EXPECT_EQ(actual[i], expected[i]) << "entry " << i;
        }
    }
}

// --- Curves E, L, S and C ------------------------------------------------------------------

struct CurveCase {
    std::string name;
    int tag;
    int min;
    int max;
    std::vector<int> expected;
};

void PrintTo(const CurveCase& c, std::ostream* os) {
    *os << c.name;
}

class GrayScaleCurveTest : public testing::TestWithParam<CurveCase> {};

// The table has max - min + 2 entries: 0 to 3 gives five, at positions i / 4. Entry 1 is then 255
// / 4 = 63 on the linear curve, 255 / 16 = 15 squared and 255 / 64 = 3 cubed, fractions dropped.
TEST_P(GrayScaleCurveTest, BuildsOneEntryMoreThanTheRange) {
    const CurveCase& c = GetParam();
    int elemSize = -1;
    unsigned char* table = nullptr;
    TransferFunction().GetGrayScaleTF(c.tag, c.min, c.max, &elemSize, &table);
    ASSERT_NE(table, nullptr);
    ExpectTable(TakeTable(table, elemSize), c.expected);
}

// A range of 48 steps: 49 * (1 / 49) falls just below 1, so each curve ends on 254.
std::vector<int> EndingOn254() {
    std::vector<int> shape(50, -1);
    shape.back() = 254;
    return shape;
}

// The longer logarithmic row matches 255 * log10(1 + i): entry 1 is 76.8, cut to 76, and entry 9
// is 255. A single value, 7 to 7, still gives two entries.
INSTANTIATE_TEST_SUITE_P(
    Curves, GrayScaleCurveTest,
    testing::Values(
        CurveCase{"LinearSingleValue", 1, 7, 7, {0, 255}},
        CurveCase{"LogarithmicSingleValue", 0, 7, 7, {0, 255}},
        CurveCase{"LogarithmicUnitStep", 0, 0, 8, {0, 76, 121, 153, 178, 198, 215, 230, 243, 255}},
        CurveCase{"Linear", 1, 0, 3, {0, 63, 127, 191, 255}},
        CurveCase{"LinearOffsetRange", 1, 1000, 1003, {0, 63, 127, 191, 255}},
        CurveCase{"Square", 2, 0, 3, {0, 15, 63, 143, 255}},
        CurveCase{"Cubic", 3, 0, 3, {0, 3, 31, 107, 255}},
        CurveCase{"LinearEndsOn254", 1, 0, 48, EndingOn254()},
        CurveCase{"SquareEndsOn254", 2, 0, 48, EndingOn254()},
        CurveCase{"CubicEndsOn254", 3, 0, 48, EndingOn254()}),
    [](const testing::TestParamInfo<CurveCase>& info) { return info.param.name; });

// --- Curve D, the window ramp ----------------------------------------------------------------

struct RampCase {
    std::string name;
    int min;
    int max;
    uint16_t nbitsalloc;
    int (*entry)(int i);
};

void PrintTo(const RampCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowRampTest : public testing::TestWithParam<RampCase> {};

TEST_P(WindowRampTest, BuildsTheWholeRamp) {
    const RampCase& c = GetParam();
    int elemSize = -1;
    unsigned char* table = nullptr;
    TransferFunction().GetGrayScaleTF(4, c.min, c.max, &elemSize, &table, c.nbitsalloc);
    // Stops here if nothing was built, since elemSize would still be -1 and the copy would get a
    // bad range.
    ASSERT_EQ(elemSize, 256);
    std::vector<int> expected(256);
    for (int i = 0; i < 256; ++i) {
        expected[i] = c.entry(i);
    }
    ExpectTable(TakeTable(table, elemSize), expected);
}

// The renderer's arguments (0, 2^nbitsalloc) put the top node at 256, one past the table.
int RendererRamp(int i) {
    // Entry 255 is 65025 / 256 = 254, so this ramp ends just short of 255.
    return 255 * i / 256;
}

// The nodes match value * 256 / 2^nbitsalloc with the fraction dropped: at 12 bits, 1000 gives 62
// and 3000 gives 187. At 16 bits, 65535 gives 255, which makes the ramp the identity.
INSTANTIATE_TEST_SUITE_P(
    Ramps, WindowRampTest,
    testing::Values(RampCase{"Renderer16Bits", 0, 65536, 16, RendererRamp},
                    RampCase{"Renderer12Bits", 0, 4096, 12, RendererRamp},
                    RampCase{"Renderer8Bits", 0, 256, 8, RendererRamp},
                    RampCase{"Identity", 0, 65535, 16, [](int i) { return i; }},
                    // nodes 62 and 187
                    RampCase{"Window", 1000, 3000, 12,
                             [](int i) {
                                 // Entries above the top node drop to 0 rather than holding 255.
                                 if (i < 63 || i > 187) {
                                     return 0;
                                 }
                                 // The ramp spans 187 - 62 = 125 entries: entry 63 is 255 * 1 /
                                 // 125 = 2 and entry 125 is 255 * 63 / 125 = 128. The -1 leaves
                                 // the others unchecked.
                                 return i == 63 ? 2 : i == 125 ? 128 : i == 187 ? 255 : -1;
                             }},
                    RampCase{"EqualNodes", 1000, 1000, 12, [](int) { return 0; }},
                    RampCase{"ReversedNodes", 3000, 1000, 12, [](int) { return 0; }},
                    // Nodes of +-2^39 do not fit 32 bits; the ramp through them is flat.
                    RampCase{"ExtremeNodes", INT_MIN, INT_MAX, 0, [](int) { return 127; }}),
    [](const testing::TestParamInfo<RampCase>& info) { return info.param.name; });

// --- Requests that build nothing ---------------------------------------------------------

struct NothingCase {
    std::string name;
    bool withBitDepth;
    int tag;
    int min;
    int max;
};

void PrintTo(const NothingCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildsNothingTest : public testing::TestWithParam<NothingCase> {};

TEST_P(BuildsNothingTest, LeavesBothOutputsUntouched) {
    const NothingCase& c = GetParam();
    // Its address marks table as unwritten; it lies on the stack, so it must not go to TakeTable.
    unsigned char sentinel = 0;
    int elemSize = -7;
    unsigned char* table = &sentinel;
    TransferFunction tfunc;
    // Passing a bit depth changes which tags are taken: tag 4 is refused without one, tags 0 and 3
    // with one.
    if (c.withBitDepth) {
        tfunc.GetGrayScaleTF(c.tag, c.min, c.max, &elemSize, &table, 16);
    } else {
        tfunc.GetGrayScaleTF(c.tag, c.min, c.max, &elemSize, &table);
    }
    EXPECT_EQ(elemSize, -7);
    EXPECT_EQ(table, &sentinel);
}

// Curves refuse a reversed range, though the ramp accepts one and fills its table with zeros.
// INT_MIN to INT_MAX would need 2^32 + 1 entries, more than a 32-bit int can count.
INSTANTIATE_TEST_SUITE_P(Requests, BuildsNothingTest,
                         testing::Values(NothingCase{"RampTagWithoutBitDepth", false, 4, 0, 255},
                                         NothingCase{"UnknownTag", false, 5, 0, 255},
                                         NothingCase{"NegativeTag", false, -1, 0, 255},
                                         NothingCase{"CurveTagWithBitDepth", true, 0, 0, 255},
                                         NothingCase{"CubicTagWithBitDepth", true, 3, 0, 255},
                                         NothingCase{"UnknownTagWithBitDepth", true, 5, 0, 255},
                                         NothingCase{"ReversedRange", false, 1, 10, 5},
                                         NothingCase{"RangeBeyondInt", false, 0, INT_MIN, INT_MAX}),
                         [](const testing::TestParamInfo<NothingCase>& info) {
                             return info.param.name;
                         });

// --- Colour table ------------------------------------------------------------------------

// Seven runs of steps of 51 from black through the hues to white.
std::vector<int> ExpectedColours() {
    std::vector<int> rgb;
    auto add = [&rgb](int r, int g, int b) { rgb.insert(rgb.end(), {r, g, b}); };
    // Only this run starts at 0; in the others k = 0 would repeat the colour before it. That gives
    // 6 + 6 * 5 = 36 colours, or 108 bytes.
    for (int k = 0; k <= 5; ++k) {
        add(51 * k, 0, 0);
    }
    for (int k = 1; k <= 5; ++k) {
        add(255, 51 * k, 0);
    }
    for (int k = 1; k <= 5; ++k) {
        add(255 - 51 * k, 255, 0);
    }
    for (int k = 1; k <= 5; ++k) {
        add(0, 255, 51 * k);
    }
    for (int k = 1; k <= 5; ++k) {
        add(0, 255 - 51 * k, 255);
    }
    for (int k = 1; k <= 5; ++k) {
        add(51 * k, 0, 255);
    }
    for (int k = 1; k <= 5; ++k) {
        // The fourth step has 244 in blue, the one value here that is not a multiple of 51.
        add(255, 51 * k, k == 4 ? 244 : 255);
    }
    return rgb;
}

TEST(ColourTable, HoldsTheFixedThirtySixColours) {
    int elemSize = -1;
    unsigned char* table = nullptr;
    TransferFunction().GetRGBTF(0, 0, 0, &elemSize, &table);
    ASSERT_EQ(elemSize, 108);
    const std::vector<int> rgb = TakeTable(table, elemSize);
    EXPECT_EQ(rgb, ExpectedColours());
    // Colour 34, counted from 0, is that fourth step: 6 + 5 * 5 colours come before the last run,
    // and three more within it.
    EXPECT_EQ(std::vector<int>(rgb.begin() + 3 * 34, rgb.begin() + 3 * 35),
              (std::vector<int>{255, 204, 244}));
}

TEST(ColourTable, IgnoresItsArguments) {
    int elemSize = -1;
    unsigned char* table = nullptr;
    TransferFunction().GetRGBTF(9, 500, -500, &elemSize, &table);
    EXPECT_EQ(TakeTable(table, elemSize), ExpectedColours());
}

} // namespace
