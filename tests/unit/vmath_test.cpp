/*
 * Checks the vector and 4x4 matrix types: their memory layout, products, rotations, orthographic
 * projection, determinants and inverses. Expected matrices are mostly written as rows on paper and
 * turned into column-major storage by one helper, then compared either by value within a tolerance
 * or bit for bit where the sign of a zero matters. Two constant integer matrices serve as operands
 * in most of the algebra tests, so products and determinants come out exact in float. Layout is
 * tested as strictly as arithmetic, because raw copies and pointer access depend on it.
 */
#include "base/vmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using vmath::Matrix4f;
using vmath::Vector2f;
using vmath::Vector3f;

namespace {

using Rows = std::array<std::array<float, 4>, 4>;

// Builds a matrix from its rows as written on paper; storage is column-major.
Matrix4f fromRows(const Rows& rows) {
    // Row r, column c goes to element c * 4 + r, so the entry at row 0, column 3 lands in element
    // 12.
    Matrix4f m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m.data[c * 4 + r] = rows[r][c];
        }
    }
    return m;
}

// A default matrix is the identity, so a test that needs zeros everywhere has to fill them in.
Matrix4f filledWith(float value) {
    Matrix4f m;
    std::fill(std::begin(m.data), std::end(m.data), value);
    return m;
}

// Applies the matrix to the column vector (x, y, z, 1).
std::array<float, 3> transformPoint(const Matrix4f& m, const std::array<float, 3>& p) {
    // The bottom row is ignored and there is no division by w, so this holds only for matrices
    // whose last row is 0, 0, 0, 1. Elements 12 to 14 are the translation.
    std::array<float, 3> out{};
    for (int r = 0; r < 3; ++r) {
        out[r] = m.data[r] * p[0] + m.data[4 + r] * p[1] + m.data[8 + r] * p[2] + m.data[12 + r];
    }
    return out;
}

// A tolerance of 0 demands equal values but still accepts -0 for 0; expectSameBits is the stricter
// check.
void expectNear(const Matrix4f& actual, const Matrix4f& expected, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.data[i], expected.data[i], tolerance) << "element " << i;
    }
}

// Comparison by value would take -0 and 0 as equal, so the bytes are compared and the message
// shows the sign bits.
void expectSameBits(const Matrix4f& actual, const std::array<float, 16>& expected) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(std::memcmp(&actual.data[i], &expected[i], sizeof(float)), 0)
            << "element " << i << ": " << actual.data[i] << " (sign bit "
            << std::signbit(actual.data[i]) << "), expected " << expected[i] << " (sign bit "
            << std::signbit(expected[i]) << ")";
    }
}

// Two matrices whose products in the two orders differ in every row.
const Matrix4f kA = fromRows({{{1, 2, 0, 3}, {0, 1, 4, 0}, {5, 0, 1, 2}, {0, 3, 0, 1}}});
// Both matrices are invertible, with determinants -115 and 25, so the inverse tests can use them
// as well.
const Matrix4f kB = fromRows({{{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 2, 1}, {4, 0, 0, 1}}});

TEST(Vector, DefaultsToZeroAndTakesComponentsInOrder) {
    const Vector2f zero2;
    EXPECT_EQ(zero2.x, 0.0f);
    EXPECT_EQ(zero2.y, 0.0f);
    const Vector3f zero3;
    EXPECT_EQ(zero3.x, 0.0f);
    EXPECT_EQ(zero3.y, 0.0f);
    EXPECT_EQ(zero3.z, 0.0f);

    const Vector2f v2(1.5f, -2.0f);
    EXPECT_EQ(v2.x, 1.5f);
    EXPECT_EQ(v2.y, -2.0f);
    const Vector3f v3(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(v3.x, 1.0f);
    EXPECT_EQ(v3.y, 2.0f);
    EXPECT_EQ(v3.z, 3.0f);
}

TEST(Vector, CopiesAndAssignsEveryComponent) {
    const Vector3f source(4.0f, 5.0f, 6.0f);
    const Vector3f copy(source);
    Vector3f assigned;
    // Binding the result to a reference shows that assignment returns the left operand itself, not
    // a copy.
    Vector3f& result = (assigned = source);
    EXPECT_EQ(&result, &assigned);
    // The cast gives both pointers one type; without it the braced list has no single element type
    // to deduce.
    for (const Vector3f* v : {&copy, static_cast<const Vector3f*>(&assigned)}) {
        EXPECT_EQ(v->x, 4.0f);
        EXPECT_EQ(v->y, 5.0f);
        EXPECT_EQ(v->z, 6.0f);
    }

    Vector2f assigned2;
    Vector2f& result2 = (assigned2 = Vector2f(7.0f, 8.0f));
    EXPECT_EQ(&result2, &assigned2);
    EXPECT_EQ(assigned2.x, 7.0f);
    EXPECT_EQ(assigned2.y, 8.0f);
}

// Equal addresses mean the names are aliases: a write through r or s is a write to x.
TEST(Vector, ComponentNamesShareTheirStorage) {
    Vector2f v2;
    EXPECT_EQ(&v2.x, &v2.s);
    EXPECT_EQ(&v2.y, &v2.t);
    Vector3f v3;
    EXPECT_EQ(&v3.x, &v3.s);
    EXPECT_EQ(&v3.x, &v3.r);
    EXPECT_EQ(&v3.y, &v3.t);
    EXPECT_EQ(&v3.y, &v3.g);
    EXPECT_EQ(&v3.z, &v3.u);
    EXPECT_EQ(&v3.z, &v3.b);
}

// Vertex buffers are filled by copying arrays of vectors byte for byte.
TEST(Vector, ArraysArePackedFloatsInComponentOrder) {
    const Vector2f plane[3] = {{1, 2}, {3, 4}, {5, 6}};
    const Vector3f cube[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // These are ASSERTs because the copies below take sizeof bytes: if the vectors had padding,
    // the float arrays would be overrun. Three Vector2f must take 24 bytes, exactly six floats.
    ASSERT_EQ(sizeof(plane), 3 * 8u);
    ASSERT_EQ(sizeof(cube), 3 * 12u);

    float planeFloats[6];
    std::memcpy(planeFloats, plane, sizeof(plane));
    float cubeFloats[9];
    std::memcpy(cubeFloats, cube, sizeof(cube));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(planeFloats[i], float(i + 1)) << "plane float " << i;
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(cubeFloats[i], float(i + 1)) << "cube float " << i;
    }
}

// The bitwise check also demands that the zeros of the identity are positive. identity() starts
// from kA, so leftovers in any changed element would show.
TEST(Matrix4, DefaultIsTheIdentityAndIdentityResetsAnyMatrix) {
    const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectSameBits(Matrix4f(), identity);

    Matrix4f m = kA;
    m.identity();
    expectSameBits(m, identity);
}

// The column comes first: at(column, row) is element column * 4 + row, so at(2, 1) is element 9.
// Swapped arguments would silently address the transposed element.
TEST(Matrix4, AtAddressesColumnThenRow) {
    Matrix4f m;
    EXPECT_EQ(&m.at(3, 0), &m.data[12]);
    EXPECT_EQ(&m.at(0, 3), &m.data[3]);
    EXPECT_EQ(&m.at(2, 1), &m.data[9]);
    m.at(3, 1) = 7.0f;
    EXPECT_EQ(m.data[13], 7.0f);

    // The const overload must refer to the same storage, not to a copy.
    const Matrix4f& constView = m;
    EXPECT_EQ(&constView.at(3, 1), &m.data[13]);
}

// The pointer aliases the matrix, so a write through it changes the matrix and it is valid only as
// long as the matrix lives.
TEST(Matrix4, PointerConversionExposesWritableColumnMajorElements) {
    Matrix4f m = kA;
    float* elements = m;
    EXPECT_EQ(elements, m.data);
    EXPECT_EQ(elements[1], 0.0f);  // row 1, column 0
    EXPECT_EQ(elements[2], 5.0f);  // row 2, column 0
    EXPECT_EQ(elements[12], 3.0f); // row 0, column 3
    elements[15] = 9.0f;
    EXPECT_EQ(m.data[15], 9.0f);
}

TEST(Matrix4, CopyAndAssignmentTakeAllSixteenElements) {
    const Matrix4f copy(kA);
    Matrix4f assigned;
    Matrix4f& result = (assigned = kB);
    EXPECT_EQ(&result, &assigned);
    EXPECT_EQ(std::memcmp(copy.data, kA.data, sizeof(kA.data)), 0);
    EXPECT_EQ(std::memcmp(assigned.data, kB.data, sizeof(kB.data)), 0);
}

// failedCheck is matched as a regular expression against what the dying process writes to the
// error stream.
struct BadIndex {
    int column;
    int row;
    const char* failedCheck;
};

// googletest finds this by argument lookup and uses it to print the parameter; without it the
// struct would appear as raw bytes.
void PrintTo(const BadIndex& index, std::ostream* os) {
    *os << "at(" << index.column << ", " << index.row << ")";
}

// The suite name ends in DeathTest so that googletest runs it ahead of the other suites.
class Matrix4AtDeathTest : public ::testing::TestWithParam<BadIndex> {};

TEST_P(Matrix4AtDeathTest, EndsTheProgramNamingTheFailedCheck) {
    const BadIndex& index = GetParam();
    Matrix4f m;
    // The statement runs in a child process, so the failed check ends that one and the test goes
    // on.
    EXPECT_DEATH(m.at(index.column, index.row) = 1.0f, index.failedCheck);
}

// In the check's text x is the column and y the row. Each index is tried just below and just above
// the range 0 to 3.
INSTANTIATE_TEST_SUITE_P(OutOfRange, Matrix4AtDeathTest,
                         ::testing::Values(BadIndex{-1, 0, "x >= 0 && x < 4"},
                                           BadIndex{4, 0, "x >= 0 && x < 4"},
                                           BadIndex{0, -1, "y >= 0 && y < 4"},
                                           BadIndex{3, 4, "y >= 0 && y < 4"}));

TEST(Matrix4Product, IdentityIsNeutralOnBothSides) {
    const Matrix4f identity;
    expectNear(kA * identity, kA, 0.0f);
    expectNear(identity * kA, kA, 0.0f);
}

// Worked for the top-left entry: row 0 of kA (1, 2, 0, 3) times column 0 of kB (2, 1, 0, 4) is 2 +
// 2 + 0 + 12 = 16; in the other order it is 7. Small integers are exact in float, hence the zero
// tolerance.
TEST(Matrix4Product, IsThisTimesRhsInTheColumnVectorSense) {
    expectNear(kA * kB, fromRows({{{16, 6, 1, 3}, {1, 7, 8, 4}, {18, 1, 7, 3}, {7, 9, 0, 1}}}),
               0.0f);
    expectNear(kB * kA, fromRows({{{7, 4, 1, 8}, {1, 5, 12, 3}, {10, 4, 6, 5}, {4, 11, 0, 13}}}),
               0.0f);
}

// With translate * scale the point (1, 1, 1) becomes (2, 3, 4) and then (3, 5, 7). With scale *
// translate it is moved to (2, 3, 4) first and then scaled to (4, 9, 16).
TEST(Matrix4Product, AppliesTheRightOperandToAPointFirst) {
    const Matrix4f translate = fromRows({{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}}});
    const Matrix4f scale = fromRows({{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}});
    const std::array<float, 3> scaledThenMoved = {3, 5, 7};
    const std::array<float, 3> movedThenScaled = {4, 9, 16};
    EXPECT_EQ(transformPoint(translate * scale, {1, 1, 1}), scaledThenMoved);
    EXPECT_EQ(transformPoint(scale * translate, {1, 1, 1}), movedThenScaled);
}

// The product must be complete before the target is overwritten, whichever operand the target is.
// For m * m the expected value uses a separate copy of kA, so that its operands are two distinct
// objects.
TEST(Matrix4Product, AssigningBackToAnOperandGivesTheSameResult) {
    const Matrix4f expectedLeft = kA * kB;
    const Matrix4f expectedRight = kB * kA;

    Matrix4f m = kA;
    m = m * kB;
    expectNear(m, expectedLeft, 0.0f);

    m = kA;
    m = kB * m;
    expectNear(m, expectedRight, 0.0f);

    m = kA;
    m = m * m;
    expectNear(m, kA * Matrix4f(kA), 0.0f);
}

// The bottom row is divided too, so the last element goes from 1 to 0.5.
TEST(Matrix4, DivisionDividesEveryElement) {
    const Matrix4f half = kA / 2.0f;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(half.data[i], kA.data[i] / 2.0f) << "element " << i;
    }
}

// Angles are in degrees, in the order x, y, z; point and expected are the coordinates before and
// after the turn.
struct RotationCase {
    std::string name;
    std::array<float, 3> degrees;
    std::array<float, 3> point;
    std::array<float, 3> expected;
};

void PrintTo(const RotationCase& c, std::ostream* os) {
    *os << c.name;
}

class Matrix4RotationOfPoint : public ::testing::TestWithParam<RotationCase> {};

// Each axis turns by the negative of its angle; cos(90 degrees) in float is about -4.4e-08,
// so the images are exact only up to that.
TEST_P(Matrix4RotationOfPoint, MapsThePointAsExpected) {
    const RotationCase& c = GetParam();
    const Matrix4f rotation =
        Matrix4f::createRotationAroundAxis(c.degrees[0], c.degrees[1], c.degrees[2]);
    const std::array<float, 3> image = transformPoint(rotation, c.point);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(image[i], c.expected[i], 1e-6f) << "component " << i;
    }
    // The bottom row and the translation column must be exactly zero: a rotation about the origin
    // moves nothing else.
    for (int i : {3, 7, 11, 12, 13, 14}) {
        EXPECT_EQ(rotation.data[i], 0.0f) << "element " << i;
    }
    EXPECT_EQ(rotation.data[15], 1.0f);
}

// In zActsFirst the z turn takes (1, 0, 0) to (0, -1, 0), and the x turn takes that to (0, 0, 1).
// With x first, the point would stay put and end at (0, -1, 0).
INSTANTIATE_TEST_SUITE_P(
    AxisTurns, Matrix4RotationOfPoint,
    ::testing::Values(RotationCase{"none", {0, 0, 0}, {0.3f, -0.7f, 2.0f}, {0.3f, -0.7f, 2.0f}},
                      RotationCase{"x90", {90, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                      RotationCase{"y90", {0, 90, 0}, {1, 0, 0}, {0, 0, 1}},
                      RotationCase{"z90", {0, 0, 90}, {1, 0, 0}, {0, -1, 0}},
                      RotationCase{"x90keepsX", {90, 0, 0}, {1, 0, 0}, {1, 0, 0}},
                      RotationCase{"zActsFirst", {90, 0, 90}, {1, 0, 0}, {0, 0, 1}}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

TEST(Matrix4Rotation, NoRotationIsTheIdentity) {
    expectNear(Matrix4f::createRotationAroundAxis(0, 0, 0), Matrix4f(), 0.0f);
}

// The combined matrix is X * Y * Z, so a point is turned about z first. The tolerance allows for
// the different rounding of the two ways.
TEST(Matrix4Rotation, ComposesXThenYThenZ) {
    const Matrix4f combined = Matrix4f::createRotationAroundAxis(10, 20, 30);
    const Matrix4f composed = Matrix4f::createRotationAroundAxis(10, 0, 0) *
                              Matrix4f::createRotationAroundAxis(0, 20, 0) *
                              Matrix4f::createRotationAroundAxis(0, 0, 30);
    expectNear(combined, composed, 1e-6f);

    // The upper-left block, row by row: cb*cc, cb*sc, -sb / sa*sb*cc - ca*sc, ... for
    // a = 10, b = 20, c = 30 degrees.
    const Matrix4f expected = fromRows({{{0.8137977f, 0.4698463f, -0.3420201f, 0},
                                         {-0.4409696f, 0.8825641f, 0.1631759f, 0},
                                         {0.3785223f, 0.0180283f, 0.9254166f, 0},
                                         {0, 0, 0, 1}}});
    // Fixed numbers catch an error that both sides of the comparison above would share: the first
    // entry is cos 20 * cos 30 = 0.9396926 * 0.8660254 = 0.8137977.
    expectNear(combined, expected, 1e-6f);
}

// The translation is the negated sum of the bounds over their difference: -(1 + -1) / 2 is -0, not
// 0. Code that compares projections bit for bit relies on that sign. The z scale is -2 / 200 =
// -0.01.
TEST(Matrix4Ortho, SymmetricBoundsGiveNegativeZeroTranslation) {
    expectSameBits(Matrix4f::createOrtho(-1, 1, -1, 1, -100, 100),
                   {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.01f, 0, -0.0f, -0.0f, -0.0f, 1});
}

// For x from 0 to 4 the scale is 2 / 4 = 0.5 and the translation -(4 + 0) / 4 = -1. For depth 1 to
// 9 they are -2 / 8 = -0.25 and -(9 + 1) / 8 = -1.25.
TEST(Matrix4Ortho, OffsetBoundsGiveScaleAndTranslation) {
    expectSameBits(Matrix4f::createOrtho(0, 4, 0, 2, 1, 9),
                   {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.25f, 0, -1, -1, -1.25f, 1});
}

// Permutation matrices reach each of the determinant's 24 terms alone: det is the
// permutation's sign, and the inverse is the transpose.
TEST(Matrix4Determinant, PermutationMatricesGiveTheirSign) {
    // The start must be in ascending order, as next_permutation stops once it wraps round to that
    // order; any other start would skip permutations.
    std::array<int, 4> columnOfRow = {0, 1, 2, 3};
    int permutations = 0;
    do {
        // Counts the pairs that are out of order; an odd count means sign -1. For {1, 0, 2, 3}
        // there is one such pair.
        int inversions = 0;
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                inversions += columnOfRow[i] > columnOfRow[j] ? 1 : 0;
            }
        }
        Matrix4f m = filledWith(0.0f);
        Matrix4f transposed = filledWith(0.0f);
        for (int r = 0; r < 4; ++r) {
            // Row r gets its single 1 in column columnOfRow[r]; the transpose swaps the two
            // arguments.
            m.at(columnOfRow[r], r) = 1.0f;
            transposed.at(r, columnOfRow[r]) = 1.0f;
        }
        const float sign = inversions % 2 == 0 ? 1.0f : -1.0f;
        EXPECT_EQ(m.det(), sign) << "permutation " << permutations;
        expectNear(m.inverse(), transposed, 0.0f);
        ++permutations;
    } while (std::next_permutation(columnOfRow.begin(), columnOfRow.end()));
    EXPECT_EQ(permutations, 24);
}

// The diagonal matrix gives 2 * 3 * 4 * 5 = 120. In the last matrix the second row is twice the
// first, so the determinant is 0.
TEST(Matrix4Determinant, KnownValues) {
    EXPECT_EQ(Matrix4f().det(), 1.0f);
    EXPECT_EQ(fromRows({{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 5}}}).det(), 120.0f);
    EXPECT_EQ(kA.det(), -115.0f);
    EXPECT_EQ(kB.det(), 25.0f);
    EXPECT_EQ(fromRows({{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 0, 1}}}).det(), 0.0f);
}

// The adjugate can be checked by hand: row 0 of kA (1, 2, 0, 3) times its first column (25, 20,
// -5, -60) is 25 + 40 - 180 = -115, the determinant.
TEST(Matrix4Inverse, MatchesTheAdjugateOverTheDeterminant) {
    const Matrix4f adjugate =
        fromRows({{{25, 7, -28, -19}, {20, 1, -4, -52}, {-5, -29, 1, 13}, {-60, -3, 12, 41}}});
    expectNear(kA.inverse(), adjugate / -115.0f, 1e-6f);
}

// Both orders are checked, on general, rigid and projection matrices. The tolerance is wider than
// elsewhere because the translations of up to 30 enlarge the rounding errors.
TEST(Matrix4Inverse, TimesTheMatrixIsTheIdentity) {
    const Matrix4f rigid = Matrix4f::createRotationAroundAxis(10, 20, 30) *
                           fromRows({{{1, 0, 0, 10}, {0, 1, 0, -20}, {0, 0, 1, 30}, {0, 0, 0, 1}}});
    for (const Matrix4f& m : {kA, kB, rigid, Matrix4f::createOrtho(0, 4, 0, 2, 1, 9)}) {
        expectNear(m * m.inverse(), Matrix4f(), 1e-5f);
        expectNear(m.inverse() * m, Matrix4f(), 1e-5f);
    }
}

TEST(Matrix4Inverse, LeavesTheMatrixUnchanged) {
    Matrix4f m = kA;
    static_cast<void>(m.inverse());
    EXPECT_EQ(std::memcmp(m.data, kA.data, sizeof(kA.data)), 0);
}

TEST(Matrix4Inverse, OfTheIdentityIsTheIdentity) {
    expectNear(Matrix4f().inverse(), Matrix4f(), 0.0f);
}

// A singular matrix is not refused: here every element is 0 / 0, which is NaN, and no error is
// reported. Only det() tells a caller beforehand.
TEST(Matrix4Inverse, OfTheZeroMatrixIsAllNaN) {
    const Matrix4f inverse = filledWith(0.0f).inverse();
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isnan(inverse.data[i])) << "element " << i;
    }
}

// The integer elements of kA convert to double exactly. A tolerance of 1e-12 is far below float's
// precision, so a float used anywhere in the inversion would show. Indices divisible by 5 are the
// diagonal.
TEST(Matrix4OtherElementTypes, DoubleMatrixInvertsToDoublePrecision) {
    vmath::Matrix4<double> m;
    for (int i = 0; i < 16; ++i) {
        m.data[i] = kA.data[i];
    }
    const vmath::Matrix4<double> product = m * m.inverse();
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(product.data[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << "element " << i;
    }
}

} // namespace
