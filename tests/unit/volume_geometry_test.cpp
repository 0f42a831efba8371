// The map of reference index positions to floating index positions, composed from a patient
// transform and both volumes' geometry after the real reorientation, against maps worked out
// by hand.  Index position k + 0.5 is the centre of sample k.

#include "volume/volumeGeometry.h"

#include "import_access.h"
#include "memory_volume.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Matrix4d = vmath::Matrix4<double>;
using Rows = std::array<std::array<double, 4>, 3>; // the top three rows of a 4x4 map
using quorlyn_test::MemoryVolume;

struct GridSpec {
    std::array<uint16_t, 3> dims;
    std::array<double, 3> space;
    std::array<double, 3> origin;
    double dircos[3][3]; // row direction, column direction, their cross product
};

const GridSpec kUnitAxial = {{4, 4, 4}, {1, 1, 1}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// A record of the grid as the import reads it, reoriented as the import does.
MemoryVolume reorientedRecord(const GridSpec& grid) {
    const uint16_t dims[3] = {grid.dims[0], grid.dims[1], grid.dims[2]};
    const size_t count = size_t(dims[0]) * dims[1] * std::max<uint16_t>(dims[2], 1);
    const double space[3] = {grid.space[0], grid.space[1], grid.space[2]};
    MemoryVolume record(dims, 16, std::vector<int>(count, 0), space);
    for (int i = 0; i < 3; ++i) {
        record.get()->origin[i] = grid.origin[size_t(i)];
        for (int j = 0; j < 3; ++j) {
            record.get()->dircos[i][j] = grid.dircos[i][j];
        }
    }
    testing::internal::CaptureStdout();
    ImportTestAccess::reorient(record.get());
    testing::internal::GetCapturedStdout();
    return record;
}

Matrix4d fromRows(const Rows& rows) {
    Matrix4d m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            m.at(c, r) = rows[size_t(r)][size_t(c)];
        }
    }
    return m;
}

const Rows kIdentityRows = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

struct CompositionCase {
    const char* name;
    GridSpec reference;
    GridSpec floating;
    Rows patientMap;
    Rows expected;
};

void PrintTo(const CompositionCase& c, std::ostream* os) {
    *os << c.name;
}

class Composition : public testing::TestWithParam<CompositionCase> {};

TEST_P(Composition, MatchesTheMapWorkedOutByHand) {
    const CompositionCase& c = GetParam();
    MemoryVolume reference = reorientedRecord(c.reference);
    MemoryVolume floating = reorientedRecord(c.floating);

    const std::optional<Matrix4d> map =
        referenceToFloatingIndex(fromRows(c.patientMap), reference.record(), floating.record());

    ASSERT_TRUE(map);
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            const double expected = r < 3 ? c.expected[size_t(r)][size_t(col)] : (col == 3 ? 1 : 0);
            EXPECT_NEAR(map->at(col, r), expected, 1e-12) << "row " << r << ", column " << col;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, Composition,
    testing::Values(
        CompositionCase{"SameGrid", kUnitAxial, kUnitAxial, kIdentityRows, kIdentityRows},
        // Floating samples 2 mm apart from (10, 20, 30): the reference's index position x lies
        // at x - 0.5 mm, which is floating sample (x - 0.5 - o) / 2, index position
        // x / 2 + 0.25 - o / 2.
        CompositionCase{"CoarserFloatingElsewhere",
                        kUnitAxial,
                        {{4, 4, 4}, {2, 2, 2}, {10, 20, 30}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                        kIdentityRows,
                        {{{0.5, 0, 0, -4.75}, {0, 0.5, 0, -9.75}, {0, 0, 0.5, -14.75}}}},
        // Reference samples 2 mm apart: index position x lies at 2 (x - 0.5) mm.
        CompositionCase{"CoarserReference",
                        {{4, 4, 4}, {2, 2, 2}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                        kUnitAxial,
                        kIdentityRows,
                        {{{2, 0, 0, -0.5}, {0, 2, 0, -0.5}, {0, 0, 2, -0.5}}}},
        // Rows right to left from x = 9 and slices downwards from z = 2: once both are
        // flipped, the first sample lies at the origin and the grid is the reference's.
        CompositionCase{"FlippedAxesEndingAtTheReferenceOrigin",
                        kUnitAxial,
                        {{10, 4, 3}, {1, 1, 1}, {9, 0, 2}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
                        kIdentityRows,
                        kIdentityRows},
        // Rows along P, columns along -S from S = 4, slices along -L from L = 5: permuted and
        // flipped into the reference's grid.
        CompositionCase{"SagittalCoveringTheReferenceGrid",
                        kUnitAxial,
                        {{4, 5, 6}, {1, 1, 1}, {5, 0, 4}, {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}},
                        kIdentityRows,
                        kIdentityRows},
        // One image: its one slice stays at z = 7 whatever the flip, and reference index
        // position z lies at z - 0.5 mm, floating index position z - 7.
        CompositionCase{"SingleFrameFlipped",
                        kUnitAxial,
                        {{4, 4, 0}, {1, 1, 1}, {0, 3, 7}, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
                        kIdentityRows,
                        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -7}}}},
        // Direction cosines of length 2 still mean one spacing per sample.
        CompositionCase{"DirectionsOfLengthTwo",
                        kUnitAxial,
                        {{4, 4, 4}, {1, 1, 1}, {0, 0, 0}, {{2, 0, 0}, {0, 1, 0}, {0, 0, 2}}},
                        kIdentityRows,
                        kIdentityRows},
        // The transform takes a reference point 5 mm along x to find it in the floating volume.
        CompositionCase{"Translation",
                        kUnitAxial,
                        kUnitAxial,
                        {{{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                        {{{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}}},
        // A quarter turn about z through the patient origin: reference index position
        // (x, y) lies at (x - 0.5, y - 0.5) mm, turned to (0.5 - y, x - 0.5), which is
        // floating index position (1 - y, x).
        CompositionCase{"QuarterTurn",
                        kUnitAxial,
                        kUnitAxial,
                        {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}},
                        {{{0, -1, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}}}}),
    [](const testing::TestParamInfo<CompositionCase>& info) {
        return std::string(info.param.name);
    });

TEST(Composition, RefusesAFloatingGridWithoutExtent) {
    MemoryVolume reference = reorientedRecord(kUnitAxial);
    MemoryVolume floating = reorientedRecord(kUnitAxial);
    for (int c = 0; c < 3; ++c) {
        floating.get()->axes[1][c] = 0.0;
    }
    EXPECT_FALSE(referenceToFloatingIndex(Matrix4d(), reference.record(), floating.record()));
}

// The renderer measures a spacing of 0 or one that is not finite as 1 mm; so does the map.
TEST(IndexToPatient, TakesAnUnusableSpacingAsOneMillimetre) {
    MemoryVolume record = reorientedRecord(
        {{4, 4, 4}, {0, std::nan(""), 2}, {1, 2, 3}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    const Matrix4d map = indexToPatient(record.record());
    EXPECT_EQ(map.at(0, 0), 1.0);
    EXPECT_EQ(map.at(1, 1), 1.0);
    EXPECT_EQ(map.at(2, 2), 2.0);
    EXPECT_EQ(map.at(3, 0), 0.5);
    EXPECT_EQ(map.at(3, 1), 1.5);
    EXPECT_EQ(map.at(3, 2), 2.0);
}

} // namespace
