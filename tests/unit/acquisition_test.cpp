#include "memory_volume.h"
#include "render_test_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using Access = quorRender3DTestAccess;
using quorlyn_test::MemoryVolume;

namespace {

// A record of the given grid; setAcquisition reads no sample.
MemoryVolume grid(const uint16_t (&dims)[3], const double (&space)[3]) {
    return MemoryVolume(dims, 16, {}, space);
}

struct GridCase {
    std::string name;
    uint16_t dims[3];
    double space[3];
    std::vector<float> scaleFactors;
    std::vector<float> sampleCounts;
};

void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.name;
}

class Acquisition : public testing::TestWithParam<GridCase> {};

// What setAcquisition derived for one of its two records.
struct Derived {
    std::vector<float> scaleFactors;
    std::vector<float> sampleCounts;
    const VolumeRecord* record;
};

Derived derivedFor(const quorRender3D& renderer, bool reference) {
    const Access::Acquisition a = Access::acquisition(renderer);
    if (reference) {
        return {a.refScaleFactors, a.refPhyDimensions, a.refData};
    }
    return {a.floatScaleFactors, a.floatPhyDimensions, a.floatData};
}

// The volume goes in once as the reference and once as the floating volume; the other record
// of the pair is a plain cube, so that a mix-up of the two shows.
TEST_P(Acquisition, DerivesScaleFactorsAndSampleCountsOfEachRecord) {
    const GridCase& c = GetParam();
    MemoryVolume volume = grid(c.dims, c.space);
    MemoryVolume cube = grid({8, 8, 8}, {1.0, 1.0, 1.0});

    for (const bool asReference : {true, false}) {
        SCOPED_TRACE(asReference ? "as the reference volume" : "as the floating volume");
        quorRender3D renderer;
        renderer.setAcquisition(asReference ? volume.get() : cube.get(),
                                asReference ? cube.get() : volume.get());
        const Derived ofVolume = derivedFor(renderer, asReference);
        const Derived ofCube = derivedFor(renderer, !asReference);
        EXPECT_EQ(ofVolume.scaleFactors, c.scaleFactors);
        EXPECT_EQ(ofVolume.sampleCounts, c.sampleCounts);
        EXPECT_EQ(ofVolume.record, volume.get());
        EXPECT_EQ(ofCube.scaleFactors, (std::vector<float>{1, 1, 1, 1}));
        EXPECT_EQ(ofCube.sampleCounts, (std::vector<float>{8, 8, 8, 1}));
        EXPECT_EQ(ofCube.record, cube.get());
        EXPECT_EQ(Access::acquisition(renderer).maxSliceLeft, asReference ? c.dims[0] : 8);
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Grids, Acquisition,
    testing::Values(
        GridCase{"WorkedExample", {512, 512, 100}, {0.5, 0.5, 2.0},
                 {1, 1, 0.78125f, 1}, {512, 512, 100, 1}},
        GridCase{"LongestAlongZ", {64, 128, 32}, {1.0, 0.5, 4.0},
                 {0.5f, 0.5f, 1, 1}, {64, 128, 32, 1}},
        // Enhanced files may report the slice spacing negative: only its magnitude counts.
        GridCase{"NegativeSliceSpacing", {512, 512, 100}, {0.5, 0.5, -2.0},
                 {1, 1, 0.78125f, 1}, {512, 512, 100, 1}},
        GridCase{"NegativeRowSpacing", {100, 50, 10}, {-1.0, 1.0, 1.0},
                 {1, 0.5f, 0.1f, 1}, {100, 50, 10, 1}},
        // A spacing of 0, or none at all, counts as 1 mm.
        GridCase{"ZeroSliceSpacing", {512, 512, 100}, {0.5, 0.5, 0.0},
                 {1, 1, 0.390625f, 1}, {512, 512, 100, 1}},
        GridCase{"NaNSliceSpacing", {512, 512, 100}, {0.5, 0.5, kNaN},
                 {1, 1, 0.390625f, 1}, {512, 512, 100, 1}},
        GridCase{"AllSpacingsZero", {40, 20, 10}, {0.0, 0.0, 0.0},
                 {1, 0.5f, 0.25f, 1}, {40, 20, 10, 1}},
        GridCase{"SpacingBeyondFloat", {40, 20, 10}, {1.0, 1e300, 1.0},
                 {1, 0.5f, 0.25f, 1}, {40, 20, 10, 1}},
        // A tiny but real spacing keeps its flat box.
        GridCase{"TinySliceSpacing", {512, 512, 100}, {0.5, 0.5, 1e-8},
                 {1, 1, float(100 * 1e-8) / 256.0f, 1}, {512, 512, 100, 1}},
        // A single-frame image reports 0 slices: it is one slice thick.
        GridCase{"SingleFrame", {64, 32, 0}, {1.0, 1.0, 5.0},
                 {1, 0.5f, 0.078125f, 1}, {64, 32, 1, 1}},
        GridCase{"SingleFrameWithoutSpacing", {4, 2, 0}, {0.0, 0.0, 0.0},
                 {1, 0.5f, 0.25f, 1}, {4, 2, 1, 1}}),
    [](const testing::TestParamInfo<GridCase>& info) { return info.param.name; });
// clang-format on

TEST(SetThreshold, BeforeTheVolumesAreLoadedKeepsTheThreshold) {
    MemoryVolume volume({2, 1, 1}, 16, {0, 99});
    quorRender3D renderer;
    renderer.setAcquisition(volume.get(), volume.get());
    renderer.setThreshold(50);
    EXPECT_EQ(Access::refThreshold(renderer), 0.0f);
}

} // namespace
