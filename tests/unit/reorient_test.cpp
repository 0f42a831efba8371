// The LPS reorientation on records built in memory, checked sample by sample against the
// flips and axis order that each acquisition must get.

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dicom/lpsReorientation.h"
#include "import_access.h"
#include "run_process.h"

using quorlyn_test::splitLines;

namespace {

// One acquisition and the result expected of it. The flips and the axis order both follow from the
// dominant component of each row: its sign decides the flip, and its index decides which new axis
// the old one becomes.
struct Orientation {
    const char* name;
    double rows[3][3]; // row direction, column direction, slice normal
    bool flips[3];     // which of the old axes run the wrong way
    // Packs the index of each row's dominant component, two bits per row with the first row
    // highest. Sagittal rows are dominated by y, z and x, so the code is 1 * 16 + 2 * 4 + 0 = 24;
    // axial rows give 0 * 16 + 1 * 4 + 2 = 6.
    unsigned int code;
    const char* label; // empty: no permutation
    // The inverse of the order that the code packs. For Sagittal the x component dominates old
    // axis 2, y old axis 0 and z old axis 1, hence {2, 0, 1}.
    int from[3];       // new axis j is old axis from[j]
};

// Rows, flips and axis order as the acquisitions put them; every one ends in LPS order.
const Orientation kOrientations[] = {
    {"Axial", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {false, false, false}, 6, "", {0, 1, 2}},
    {"AxialRowsRightToLeft",
     {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
     {true, false, true},
     6,
     "",
     {0, 1, 2}},
    {"AxialColumnsUpwards",
     {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
     {false, true, true},
     6,
     "",
     {0, 1, 2}},
    {"Sagittal", {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}, {false, true, true}, 24, "PSL", {2, 0, 1}},
    {"RowAlongSuperior",
     {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
     {false, false, false},
     33,
     "SLP",
     {1, 2, 0}},
    {"Coronal", {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {false, true, false}, 9, "LSP", {0, 2, 1}},
    {"RowAlongPosterior",
     {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
     {false, false, true},
     18,
     "PLS",
     {1, 0, 2}},
    {"RowAlongSuperiorColumnPosterior",
     {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
     {false, false, true},
     36,
     "SPL",
     {2, 1, 0}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Orientation. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Orientation& o, std::ostream* os) {
    *os << o.name;
}

using Dims = std::array<uint16_t, 3>;

// Owns a record of distinct samples: sample i holds i + 1 (times 257 for 16 bits, so that
// both bytes differ from sample to sample).
struct Volume {
    VolumeRecord record{};
    std::vector<uint16_t> words;
    std::vector<uint8_t> bytes;

    // Spacing and origin differ from axis to axis, so values that end up on the wrong axis are
    // noticed. The members first and axes are not filled here; a test that needs the stored
    // geometry calls placeSamplesAsStored itself.
    Volume(Dims dims, int bits, const double rows[3][3]) {
        for (int i = 0; i < 3; ++i) {
            record.dims[i] = dims[i];
            record.space[i] = 0.1 * (i + 1);
            record.origin[i] = -10.0 * (i + 1);
            for (int j = 0; j < 3; ++j)
                record.dircos[i][j] = rows[i][j];
        }
        record.nbitsalloc = static_cast<uint16_t>(bits);
        // A depth of 0 still means one slice, so a 5 x 3 x 0 volume gets 15 samples.
        const size_t count = size_t{dims[0]} * dims[1] * std::max<size_t>(dims[2], 1);
        for (size_t i = 0; i < count; ++i) {
            // Multiplying by 257 puts i + 1 in both bytes, so sample 1 holds 0x0202. Values stay
            // distinct up to 255 samples, in either width; the largest grid in these tests, 3 x 5
            // x 7, has 105.
            words.push_back(static_cast<uint16_t>((i + 1) * 257));
            bytes.push_back(static_cast<uint8_t>(i + 1));
        }
        // The buffer points into this object's own vectors. A copied Volume would still point at
        // the samples of the one it was copied from, so build a second one instead of copying.
        record.buffer = bits == 8 ? reinterpret_cast<char*>(bytes.data())
                                  : reinterpret_cast<char*>(words.data());
    }

    // The index counts samples, not bytes. A width other than 8 is read as 16 bits, so this does
    // not suit the 32-bit record further down.
    uint16_t sample(size_t index) const {
        return record.nbitsalloc == 8 ? reinterpret_cast<const uint8_t*>(record.buffer)[index]
                                      : reinterpret_cast<const uint16_t*>(record.buffer)[index];
    }
};

// Runs the reorientation with standard output captured and returns what it printed, line by line,
// since the code and label are only visible there. A false result is recorded as a failure but
// does not stop the calling test.
std::vector<std::string> reorient(VolumeRecord* record) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ImportTestAccess::reorient(record));
    return splitLines(testing::internal::GetCapturedStdout());
}

size_t countOf(uint16_t dim) {
    return dim == 0 ? 1 : dim;
}

// Calls visit(old, moved) for every sample of the volume until it returns false: old is the
// sample's place before the reorientation, moved its place after the flips and the axis order
// of `o`.
template <typename Visit> void forEachMove(const Orientation& o, const Dims& dims, Visit visit) {
    size_t old[3];
    for (old[2] = 0; old[2] < countOf(dims[2]); ++old[2])
        for (old[1] = 0; old[1] < countOf(dims[1]); ++old[1])
            for (old[0] = 0; old[0] < countOf(dims[0]); ++old[0]) {
                size_t flipped[3];
                for (int i = 0; i < 3; ++i)
                    flipped[i] = o.flips[i] ? countOf(dims[i]) - 1 - old[i] : old[i];
                const size_t moved[3] = {flipped[o.from[0]], flipped[o.from[1]],
                                         flipped[o.from[2]]};
                // Stopping at the first mismatch keeps one wrong flip from reporting a failure for
                // nearly every sample.
                if (!visit(old, moved))
                    return;
            }
}

// The parameters are the acquisition, the grid and the bits per sample, in the order in which
// Combine lists them below.
class Reorientation : public testing::TestWithParam<std::tuple<Orientation, Dims, int>> {};

// Two identical volumes are built and only one is reoriented; the untouched one supplies the
// expected samples, spacings and origins.
TEST_P(Reorientation, MovesEverySampleToItsLpsPlace) {
    const Orientation& o = std::get<0>(GetParam());
    const Dims dims = std::get<1>(GetParam());
    const int bits = std::get<2>(GetParam());
    Volume before(dims, bits, o.rows);
    Volume after(dims, bits, o.rows);

    std::vector<std::string> expectedLines = {"Reorient the samples in LPS-reference ...",
                                              "code = " + std::to_string(o.code)};
    if (*o.label != '\0')
        expectedLines.push_back(o.label);
    // Comparing the whole list also fails on a label line printed when no permutation is due.
    EXPECT_EQ(reorient(&after.record), expectedLines);

    const bool permuted = *o.label != '\0';
    size_t newCount[3];
    for (int j = 0; j < 3; ++j) {
        newCount[j] = countOf(dims[o.from[j]]);
        // A permutation writes a depth of 0 back as 1, while without one the 0 stays. A sagittal 5
        // x 3 x 0 volume thus becomes 1 x 5 x 3, but an axial one remains 5 x 3 x 0.
        const uint16_t newDim = permuted ? static_cast<uint16_t>(newCount[j]) : dims[j];
        EXPECT_EQ(after.record.dims[j], newDim) << "axis " << j;
        const double space = before.record.space[o.from[j]];
        // Permuted spacings pass through single precision, so the expected value is rounded the
        // same way before the exact comparison; unpermuted ones must keep their full double value.
        EXPECT_EQ(after.record.space[j], permuted ? static_cast<float>(space) : space);
        // The origin is expected unchanged even after flips and permutations. The moved position
        // of the first sample is carried by the member first, which the next test checks.
        EXPECT_EQ(after.record.origin[j], before.record.origin[j]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(after.record.dircos[j][k], j == k ? 1.0 : 0.0) << "row " << j;
    }

    forEachMove(o, dims, [&](const size_t old[3], const size_t moved[3]) {
        // The first axis runs fastest in memory. The new index needs the permuted counts as
        // strides, since the old ones would address the wrong element once axes are exchanged.
        const size_t oldIndex = old[0] + dims[0] * (old[1] + dims[1] * old[2]);
        const size_t newIndex = moved[0] + newCount[0] * (moved[1] + newCount[1] * moved[2]);
        const bool same = after.sample(newIndex) == before.sample(oldIndex);
        EXPECT_TRUE(same) << "old sample (" << old[0] << "," << old[1] << "," << old[2] << ")";
        return same;
    });
}

// Sample (i, j, k) lies at first + i * space[0] * axes[0] + j * space[1] * axes[1] +
// k * space[2] * axes[2] before and after, wherever the reorientation moved it.
std::array<double, 3> patientPosition(const VolumeRecord& r, const size_t index[3]) {
    std::array<double, 3> position;
    for (int c = 0; c < 3; ++c) {
        position[size_t(c)] = r.first[c];
        for (int axis = 0; axis < 3; ++axis)
            position[size_t(c)] += double(index[axis]) * r.space[axis] * r.axes[axis][c];
    }
    return position;
}

TEST_P(Reorientation, KeepsEverySampleAtItsPlaceInThePatient) {
    const Orientation& o = std::get<0>(GetParam());
    const Dims dims = std::get<1>(GetParam());
    Volume before(dims, std::get<2>(GetParam()), o.rows);
    // Only the untouched volume is given its stored geometry here. The other one is left without
    // it, so the reorientation itself has to fill first and axes for the positions below to agree.
    placeSamplesAsStored(before.record.origin, before.record.dircos, before.record.first,
                         before.record.axes);
    Volume after(dims, std::get<2>(GetParam()), o.rows);
    reorient(&after.record);

    // The spacings that a permutation rounds to float move a sample by far less than this.
    const double tolerance = 1e-6;
    forEachMove(o, dims, [&](const size_t old[3], const size_t moved[3]) {
        // Rounding 0.3 to float shifts it by about 1.2e-8, so even at index 6, the highest in
        // these grids, the two positions differ by less than 1e-7.
        const std::array<double, 3> was = patientPosition(before.record, old);
        const std::array<double, 3> is = patientPosition(after.record, moved);
        bool same = true;
        for (size_t c = 0; c < 3; ++c)
            same = same && std::fabs(is[c] - was[c]) <= tolerance;
        EXPECT_TRUE(same) << "old sample (" << old[0] << "," << old[1] << "," << old[2]
                          << ") moved from (" << was[0] << "," << was[1] << "," << was[2]
                          << ") to (" << is[0] << "," << is[1] << "," << is[2] << ")";
        return same;
    });
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(after.record.axes[j][c], j == c ? 1.0 : 0.0) << "axis " << j;
}

// Runs each orientation with each grid and both widths, 8 * 4 * 2 = 64 cases per test. The grids
// have unequal sides so that mixed-up strides show, and include a single column and a depth of 0.
// The prefix keeps these cases apart from the plain Reorientation tests below.
INSTANTIATE_TEST_SUITE_P(Acquisitions, Reorientation,
                         testing::Combine(testing::ValuesIn(kOrientations),
                                          testing::Values(Dims{3, 5, 7}, Dims{2, 3, 4},
                                                          Dims{1, 4, 3}, Dims{5, 3, 0}),
                                          testing::Values(8, 16)),
                         [](const auto& info) {
                             // Parameter names must be unique and hold only letters, digits and
                             // underscores, as in Sagittal_2x3x4_16bit.
                             const Dims d = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(d[0]) + "x" + std::to_string(d[1]) + "x" +
                                    std::to_string(d[2]) + "_" +
                                    std::to_string(std::get<2>(info.param)) + "bit";
                         });

// The worked check: old sample (1, 2, 3) of a 2 x 3 x 4 volume lands on element 23, both
// for code 24 (new dims 4, 2, 3) and for code 33 (new dims 3, 4, 2).
TEST(Reorientation, WorkedCheckOfATwoByThreeByFourVolume) {
    struct Check {
        double rows[3][3];
        Dims dims;
    };
    // These rows have only positive directions, so nothing is flipped and the last sample stays
    // last: (3, 1, 2) gives 3 + 4 * (1 + 2 * 2) = 23, and (2, 3, 1) gives 2 + 3 * (3 + 4 * 1) =
    // 23.
    const Check checks[] = {{{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {4, 2, 3}},
                            {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {3, 4, 2}}};
    const size_t oldIndex = 1 + 2 * (2 + 3 * 3);
    for (const Check& check : checks) {
        Volume before({2, 3, 4}, 16, check.rows);
        Volume after({2, 3, 4}, 16, check.rows);
        reorient(&after.record);
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        EXPECT_EQ((Dims{after.record.dims[0], after.record.dims[1], after.record.dims[2]}),
                  check.dims);
        EXPECT_EQ(after.sample(23), before.sample(oldIndex));
    }
}

// A negative spacing steps against its axis's direction: an axial RT Dose whose frame offsets
// decrease holds its slices from superior to inferior, and must be flipped like an axis whose
// direction points inferior, each sample keeping its place in the patient.
TEST(Reorientation, NegativeSpacingRunsTheAxisTheOtherWay) {
    const Orientation axial = kOrientations[0];
    for (int axis : {0, 2}) {
        Orientation o = axial;
        // The direction rows stay axial; only the expected flip changes, because the negative
        // spacing alone must cause it.
        o.flips[axis] = true;
        const Dims dims = {3, 4, 5};
        Volume before(dims, 16, o.rows);
        before.record.space[axis] = -before.record.space[axis];
        placeSamplesAsStored(before.record.origin, before.record.dircos, before.record.first,
                             before.record.axes);
        Volume after(dims, 16, o.rows);
        after.record.space[axis] = before.record.space[axis];

        EXPECT_EQ(
            reorient(&after.record),
            (std::vector<std::string>{"Reorient the samples in LPS-reference ...", "code = 6"}));
        // The spacing must come out positive, exactly so because no permutation rounds it. With
        // five slices at -0.3, old slice 0 becomes slice 4, so first has to move by 4 * -0.3 =
        // -1.2 along z for the samples to stay in place.
        EXPECT_EQ(after.record.space[axis], -before.record.space[axis]) << "axis " << axis;
        forEachMove(o, dims, [&](const size_t old[3], const size_t moved[3]) {
            const size_t oldIndex = old[0] + dims[0] * (old[1] + dims[1] * old[2]);
            const size_t newIndex = moved[0] + dims[0] * (moved[1] + dims[1] * moved[2]);
            const std::array<double, 3> was = patientPosition(before.record, old);
            const std::array<double, 3> is = patientPosition(after.record, moved);
            // No spacing is rounded to float here, which allows a much tighter tolerance than in
            // the permuted cases.
            bool same = after.sample(newIndex) == before.sample(oldIndex);
            for (size_t c = 0; c < 3; ++c)
                same = same && std::fabs(is[c] - was[c]) <= 1e-9;
            EXPECT_TRUE(same) << "axis " << axis << ", old sample (" << old[0] << "," << old[1]
                              << "," << old[2] << ")";
            return same;
        });
    }
}

// Rows for which the choice of dominant component or of its sign is delicate, with the code and
// the direction rows that must result.
struct DirectionCase {
    const char* name;
    double rows[3][3];
    // Packed as in Orientation, but one component may be chosen more than once. Three rows that
    // select z give 2 * 16 + 2 * 4 + 2 = 42, which is no axis order, so no samples are permuted.
    unsigned int code;
    double after[3][3];
};

// Comparisons with NaN are false, so a row holding one cannot show x or y to be the largest and
// falls to z, even where y is 1.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the dominant component of a row is ever negated, and ties pick z.
const DirectionCase kDirections[] = {
    {"OnlyTheDominantComponentIsNegated",
     {{-0.9, 0.3, 0.1}, {0, 1, 0}, {0, 0, 1}},
     6,
     {{0.9, 0.3, 0.1}, {0, 1, 0}, {0, 0, 1}}},
    {"TieSelectsZ",
     {{0.7071, 0.7071, 0}, {-0.7071, 0.7071, 0}, {0, 0, 1}},
     42,
     {{0.7071, 0.7071, 0}, {-0.7071, 0.7071, 0}, {0, 0, 1}}},
    {"NaNSelectsZ",
     {{kNaN, 1, 0}, {0, 1, 0}, {0, 0, -1}},
     38,
     {{kNaN, 1, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"NegativeZeroIsNotNegative",
     {{1, 0, 0}, {0, 1, 0}, {0, 0, -0.0}},
     6,
     {{1, 0, 0}, {0, 1, 0}, {0, 0, -0.0}}},
};

void PrintTo(const DirectionCase& c, std::ostream* os) {
    *os << c.name;
}

class DominantAxis : public testing::TestWithParam<DirectionCase> {};

TEST_P(DominantAxis, DecidesCodeAndSigns) {
    const DirectionCase& c = GetParam();
    Volume volume({3, 3, 3}, 16, c.rows);
    const std::vector<std::string> lines = reorient(&volume.record);
    // Has to be an ASSERT, because the next line reads the second element.
    ASSERT_EQ(lines.size(), 2u) << "no permutation for these codes";
    EXPECT_EQ(lines[1], "code = " + std::to_string(c.code));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double actual = volume.record.dircos[i][j];
            const double expected = c.after[i][j];
            // NaN is unequal to itself, so EXPECT_EQ would fail even when the component was kept
            // as it should be.
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(actual));
            } else {
                EXPECT_EQ(actual, expected) << "row " << i << " component " << j;
                // Since -0.0 equals 0.0, the comparison above cannot tell whether a negative zero
                // was negated; the sign bit can.
                EXPECT_EQ(std::signbit(actual), std::signbit(expected));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Rows, DominantAxis, testing::ValuesIn(kDirections),
                         [](const auto& info) { return std::string(info.param.name); });

// With 32-bit samples the code is still printed and the directions still get their signs turned,
// but samples and dimensions stay put and no label line follows.
TEST(Reorientation, LeavesSamplesOfOtherWidthsAlone) {
    const double rows[3][3] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};
    std::vector<uint32_t> samples(2 * 3 * 4);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint32_t>(i);
    Volume volume({2, 3, 4}, 16, rows);
    // The record is first built for 16 bits and then pointed at the 32-bit samples, which belong
    // to this test and must outlive the call.
    volume.record.nbitsalloc = 32;
    volume.record.buffer = reinterpret_cast<char*>(samples.data());
    const std::vector<uint32_t> before = samples;
    EXPECT_EQ(reorient(&volume.record),
              (std::vector<std::string>{"Reorient the samples in LPS-reference ...", "code = 24"}));
    EXPECT_EQ(samples, before);
    EXPECT_EQ((Dims{volume.record.dims[0], volume.record.dims[1], volume.record.dims[2]}),
              (Dims{2, 3, 4}));
    // The second row was {0, 0, -1}: its sign is corrected, yet it still points along z, since the
    // rows are not brought into LPS order either.
    EXPECT_EQ(volume.record.dircos[1][2], 1.0);
}

} // namespace
