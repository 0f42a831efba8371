// The box filter that averages a volume down to what the GL's textures hold.

#include "render/boxFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// --- The factors that bring a volume within a size -----------------------------------------

struct FitCase {
    std::string name;
    SampleCounts counts;
    int largest;
    SampleCounts factors;
    SampleCounts reduced;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class ReductionWithin : public testing::TestWithParam<FitCase> {};

TEST_P(ReductionWithin, TakesTheSmallestFactorThatFits) {
    const FitCase& c = GetParam();
    const BoxReduction reduction = reductionWithin(c.counts, c.largest);
    EXPECT_EQ(reduction.factors, c.factors);
    EXPECT_EQ(reduction.counts, c.reduced);
    EXPECT_EQ(reduction.reduces(), c.factors != SampleCounts({1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    BoxFilter, ReductionWithin,
    testing::Values(FitCase{"WithinTheLimit", {64, 64, 2048}, 2048, {1, 1, 1}, {64, 64, 2048}},
                    FitCase{"ThinSliceStudy", {64, 64, 2100}, 2048, {1, 1, 2}, {64, 64, 1050}},
                    // The last pair holds one slice.
                    FitCase{"OneSliceOver", {64, 64, 2049}, 2048, {1, 1, 2}, {64, 64, 1025}},
                    FitCase{"MoreThanTwice", {64, 64, 4097}, 2048, {1, 1, 3}, {64, 64, 1366}},
                    FitCase{"SeveralAxes", {5000, 3000, 1}, 2048, {3, 2, 1}, {1667, 1500, 1}},
                    FitCase{"NoLimitReported", {3, 2, 1}, 0, {3, 2, 1}, {1, 1, 1}}),
    [](const auto& info) { return info.param.name; });

// --- Averages along one axis ---------------------------------------------------------------

struct AxisCase {
    std::string name;
    int bits; // of a texel: 8 or 16
    int axis;
    int factor;
    SampleCounts counts;
    std::vector<int> samples;
    SampleCounts reduced;
    std::vector<int> averages;
};

void PrintTo(const AxisCase& c, std::ostream* os) {
    *os << c.name;
}

template <typename Texel> std::vector<int> filteredAlong(const AxisCase& c, SampleCounts* counts) {
    std::vector<Texel> block(c.samples.begin(), c.samples.end());
    *counts = c.counts;
    boxFilterAlong(c.axis, c.factor, block.data(), *counts);
    const size_t kept = size_t((*counts)[0]) * size_t((*counts)[1]) * size_t((*counts)[2]);
    return std::vector<int>(block.begin(), block.begin() + std::ptrdiff_t(kept));
}

class AveragesAlongAnAxis : public testing::TestWithParam<AxisCase> {};

TEST_P(AveragesAlongAnAxis, OfNeighbouringSamples) {
    const AxisCase& c = GetParam();
    SampleCounts counts{};
    const std::vector<int> averages =
        c.bits == 8 ? filteredAlong<uint8_t>(c, &counts) : filteredAlong<uint16_t>(c, &counts);
    EXPECT_EQ(averages, c.averages);
    EXPECT_EQ(counts, c.reduced);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BoxFilter, AveragesAlongAnAxis,
    testing::Values(
        // Five samples in pairs: the last pair is one sample; a half rounds up.
        AxisCase{"OddCountAlongX", 8, 0, 2, {5, 1, 1}, {1, 2, 3, 4, 9}, {3, 1, 1}, {2, 4, 9}},
        AxisCase{"RowsKeepTheirOwnAverages", 8, 0, 3, {3, 2, 1}, {0, 0, 1, 255, 255, 254},
                 {1, 2, 1}, {0, 255}},
        // Three rows of two: rows 0 and 1 averaged, row 2 alone.
        AxisCase{"OddCountAlongY", 8, 1, 2, {2, 3, 1}, {10, 20, 30, 40, 50, 60}, {2, 2, 1},
                 {20, 30, 50, 60}},
        AxisCase{"SlicesAlongZ", 8, 2, 2, {2, 1, 4}, {0, 255, 2, 255, 6, 100, 7, 200},
                 {2, 1, 2}, {1, 255, 7, 150}},
        AxisCase{"WholeAxisInOneGroup", 8, 2, 4, {1, 1, 3}, {1, 2, 4}, {1, 1, 1}, {2}},
        AxisCase{"FactorOneKeepsTheBlock", 8, 1, 1, {1, 2, 1}, {7, 8}, {1, 2, 1}, {7, 8}},
        AxisCase{"TopBytes", 8, 0, 3, {3, 1, 1}, {255, 255, 254}, {1, 1, 1}, {255}},
        // Sums beyond 16 bits do not wrap.
        AxisCase{"TopSixteenBitTexels", 16, 0, 3, {3, 1, 1}, {65535, 65535, 65534}, {1, 1, 1},
                 {65535}},
        AxisCase{"SixteenBitSlices", 16, 2, 2, {1, 2, 3}, {1000, 60000, 1001, 60001, 7, 65535},
                 {1, 2, 2}, {1001, 60001, 7, 65535}}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// --- All three axes: the smaller block lands packed where the texture takes it --------------

template <typename Texel> class AllAxes : public testing::Test {};
using TexelTypes = testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(AllAxes, TexelTypes);

// Every sample holds a number of its group, so each average is exact and shows which group
// landed where.  Groups of 2 x 2 x 3 over 5 x 3 x 4 samples: the last group of every axis is
// partial.
TYPED_TEST(AllAxes, PackEveryGroupInItsPlace) {
    const SampleCounts counts = {5, 3, 4};
    const SampleCounts factors = {2, 2, 3};
    const SampleCounts reduced = {3, 2, 2};
    const auto groupNumber = [&](int gx, int gy, int gz) {
        return 1 + gx + reduced[0] * (gy + reduced[1] * gz);
    };
    std::vector<TypeParam> block;
    for (int z = 0; z < counts[2]; ++z) {
        for (int y = 0; y < counts[1]; ++y) {
            for (int x = 0; x < counts[0]; ++x) {
                block.push_back(TypeParam(groupNumber(x / 2, y / 2, z / 3)));
            }
        }
    }
    SampleCounts filtered = counts;

    boxFilter(factors, block.data(), filtered);

    ASSERT_EQ(filtered, reduced);
    for (int gz = 0; gz < reduced[2]; ++gz) {
        for (int gy = 0; gy < reduced[1]; ++gy) {
            for (int gx = 0; gx < reduced[0]; ++gx) {
                const size_t at = size_t(gx + reduced[0] * (gy + reduced[1] * gz));
                EXPECT_EQ(int(block[at]), groupNumber(gx, gy, gz))
                    << "group " << gx << ", " << gy << ", " << gz;
            }
        }
    }
}

} // namespace
