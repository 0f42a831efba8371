// ITK text transform files: each linear type's parameter layout checked on points whose images
// are worked out by hand, composites in ITK's order, and the one line that refuses a
// non-linear, unknown or malformed file.

#include "registration/itkTransformFile.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Point = std::array<double, 3>;

const std::string kHeader = "#Insight Transform File V1.0\n";
// The file the refusals name.
const char* const kPath = "registration/transform.tfm";

// sin 45 degrees: the vector part of the versor of a quarter turn about z.
const char* const kQuarterTurnAboutZ = "0 0 0.70710678118654757";

std::string entry(const std::string& type, const std::string& parameters,
                  const std::string& fixed) {
    // The index stays 0 even where several entries are joined, so a case with two transforms
    // repeats it. Cases that leave this comment out altogether are read just as well.
    return "#Transform 0\nTransform: " + type + "\nParameters: " + parameters +
           "\nFixedParameters: " + fixed + "\n";
}

// Matrix4::at takes the column first and the row second, so the translation is column 3. The
// result is not divided by a fourth coordinate, which is right only for a bottom row of 0 0 0 1;
// ParameterLayout checks that row before it maps a point.
Point apply(const vmath::Matrix4<double>& map, const Point& x) {
    Point y;
    for (int r = 0; r < 3; ++r) {
        y[size_t(r)] =
            map.at(0, r) * x[0] + map.at(1, r) * x[1] + map.at(2, r) * x[2] + map.at(3, r);
    }
    return y;
}

// A point and its image, worked out by hand from y = A (x - c) + t + c. In the first affine case x
// = (2, 0, 0) and c = (1, 0, 0) leave (1, 0, 0), which picks the first column of A, (1, 4, 7).
// Adding t = (1, 1, 1) and c gives (3, 5, 8). A matrix read column by column would pick (1, 2, 3)
// instead and miss it.
struct Mapping {
    Point from;
    Point to;
};

// One file that must be read, with what must come out of it. The cases fill the members by
// position, so a new member belongs at the end, with a default, or every case has to change.
struct LayoutCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // letters and digits only, as GoogleTest demands.
    const char* name;
    std::string text;
    // A single transform gives its type as the file spells it, precision and dimensions included.
    // A composite gives its own type, "of" and its parts in file order, and a plain list gives the
    // parts alone, separated by commas.
    std::string type; // as the reader names what it read
    // One point suffices where it tells the right order from the wrong one. In the composite case
    // (1, 1, 1) is scaled to (2, 2, 2) and then moved to (12, 2, 2); moved first, it would end at
    // (22, 2, 2).
    std::vector<Mapping> mappings;
    // The largest error allowed in each coordinate. The default leaves room for rounding only. The
    // overlong versor needs 1e-4, because a turn 3e-5 radians short of a half turn puts the image
    // of (1, 0, 0) about 3e-5 off the x axis.
    double tolerance = 1e-9;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state of its own; it ties the suite's name to the type of its cases.
class ParameterLayout : public testing::TestWithParam<LayoutCase> {};

// Each case goes through the same steps: the header is recognised, the text is read without a
// message, and then the type, the bottom row and the mapped points are compared. The first steps
// are assertions that end the test, as the later ones have nothing to look at without a transform.
TEST_P(ParameterLayout, MapsPointsAsItkDoes) {
    const LayoutCase& c = GetParam();
    ASSERT_TRUE(isItkTransformText(c.text));

    // The capture spans the read alone. It has to be fetched before an ASSERT can leave the test,
    // since GoogleTest allows one capture of a stream at a time and an open one would abort the
    // next case.
    testing::internal::CaptureStderr();
    const std::optional<ItkTransform> transform = readItkTransform(c.text, kPath);
    // A file that is accepted must be accepted silently, so a warning beside a right matrix fails
    // as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(transform);

    EXPECT_EQ(transform->type, c.type);
    // The index runs over the columns of row 3. The comparison is exact, because these four
    // numbers are set by the form of a linear map and not calculated from the file's parameters.
    // It is named c4 because c is the case.
    for (int c4 = 0; c4 < 4; ++c4) {
        EXPECT_EQ(transform->map.at(c4, 3), c4 == 3 ? 1.0 : 0.0) << "bottom row";
    }
    // Each coordinate is checked by itself with the case's tolerance, and the message names the
    // point, so a failure shows which axis or which order of turns went wrong.
    for (const Mapping& m : c.mappings) {
        const Point y = apply(transform->map, m.from);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(y[i], m.to[i], c.tolerance) << "(" << m.from[0] << ", " << m.from[1] << ", "
                                                    << m.from[2] << ") coordinate " << i;
        }
    }
}

// y = A (x - c) + t + c for the whole matrix-offset family.
INSTANTIATE_TEST_SUITE_P(
    Types, ParameterLayout,
    testing::Values(
        LayoutCase{"AffineRowByRowThenTranslationAboutTheCentre",
                   kHeader +
                       entry("AffineTransform_double_3_3", "1 2 3 4 5 6 7 8 10 1 1 1", "1 0 0"),
                   "AffineTransform_double_3_3",
                   {{{1, 0, 0}, {2, 1, 1}}, {{2, 0, 0}, {3, 5, 8}}, {{1, 1, 0}, {4, 6, 9}}}},
        LayoutCase{"MatrixOffsetTransformBaseInFloat",
                   kHeader + entry("MatrixOffsetTransformBase_float_3_3",
                                   "1 2 3 4 5 6 7 8 10 1 1 1", "1 0 0"),
                   "MatrixOffsetTransformBase_float_3_3",
                   {{{2, 0, 0}, {3, 5, 8}}}},
        LayoutCase{"Rigid3DLikeAffine",
                   kHeader +
                       entry("Rigid3DTransform_double_3_3", "0 -1 0 1 0 0 0 0 1 0 0 3", "0 0 0"),
                   "Rigid3DTransform_double_3_3",
                   {{{1, 0, 0}, {0, 1, 3}}}},
        LayoutCase{"EulerQuarterTurnAboutZ",
                   kHeader + entry("Euler3DTransform_double_3_3", "0 0 1.5707963267948966 10 0 0",
                                   "1 1 0"),
                   "Euler3DTransform_double_3_3",
                   {{{2, 1, 0}, {11, 2, 0}}, {{1, 1, 5}, {11, 1, 5}}}},
        // Quarter turns about x and y: turning about y first takes (1, 0, 0) to (0, 0, -1),
        // which the turn about x takes to (0, 1, 0).
        LayoutCase{"EulerTurnsAboutYThenXThenZ",
                   kHeader + entry("Euler3DTransform_double_3_3",
                                   "1.5707963267948966 1.5707963267948966 0 0 0 0", "0 0 0"),
                   "Euler3DTransform_double_3_3",
                   {{{1, 0, 0}, {0, 1, 0}}}},
        // ComputeZYX: the turn about x first leaves (1, 0, 0), the turn about y takes it
        // to (0, 0, -1).
        LayoutCase{"EulerComputeZYXFromTheFourthFixedParameter",
                   kHeader + entry("Euler3DTransform_double_3_3",
                                   "1.5707963267948966 1.5707963267948966 0 0 0 0", "0 0 0 1"),
                   "Euler3DTransform_double_3_3",
                   {{{1, 0, 0}, {0, 0, -1}}}},
        LayoutCase{"EulerFourthFixedParameterZeroKeepsZXY",
                   kHeader + entry("Euler3DTransform_double_3_3",
                                   "1.5707963267948966 1.5707963267948966 0 0 0 0", "0 0 0 0"),
                   "Euler3DTransform_double_3_3",
                   {{{1, 0, 0}, {0, 1, 0}}}},
        LayoutCase{"VersorRigidVersorThenTranslation",
                   kHeader + entry("VersorRigid3DTransform_double_3_3",
                                   std::string(kQuarterTurnAboutZ) + " 0 0 5", "0 0 0"),
                   "VersorRigid3DTransform_double_3_3",
                   {{{1, 0, 0}, {0, 1, 5}}, {{0, 1, 0}, {-1, 0, 5}}}},
        LayoutCase{"VersorAboutTheCentre",
                   kHeader + entry("VersorTransform_double_3_3", kQuarterTurnAboutZ, "1 0 0"),
                   "VersorTransform_double_3_3",
                   {{{2, 0, 0}, {1, 1, 0}}}},
        // ITK shortens a versor of length 1 or more to just below 1: nearly a half turn about
        // its direction (3e-5 radians short of it).
        LayoutCase{"VersorLongerThanOne",
                   kHeader + entry("VersorRigid3DTransform_double_3_3", "0 0 2 0 0 0", "0 0 0"),
                   "VersorRigid3DTransform_double_3_3",
                   {{{1, 0, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, 0, 1}}},
                   1e-4},
        LayoutCase{"SimilarityScaleLast",
                   kHeader + entry("Similarity3DTransform_double_3_3", "0 0 0 1 2 3 2", "1 1 1"),
                   "Similarity3DTransform_double_3_3",
                   {{{2, 1, 1}, {4, 3, 4}}}},
        // The scales are added to the rotation's diagonal less 1, not multiplied in:
        // a quarter turn about z with scales (2, 3, 4) is the matrix 1 -1 0, 1 2 0, 0 0 4.
        LayoutCase{"ScaleVersorAddsScalesToTheDiagonal",
                   kHeader + entry("ScaleVersor3DTransform_double_3_3",
                                   std::string(kQuarterTurnAboutZ) + " 0 0 0 2 3 4", "0 0 0"),
                   "ScaleVersor3DTransform_double_3_3",
                   {{{1, 0, 0}, {1, 1, 0}}, {{0, 1, 0}, {-1, 2, 0}}, {{0, 0, 1}, {0, 0, 4}}}},
        LayoutCase{"ScaleAboutTheCentre",
                   kHeader + entry("ScaleTransform_double_3_3", "2 3 4", "1 1 1"),
                   "ScaleTransform_double_3_3",
                   {{{2, 2, 2}, {3, 4, 5}}}},
        LayoutCase{"Translation",
                   kHeader + entry("TranslationTransform_double_3_3", "1 2 3", ""),
                   "TranslationTransform_double_3_3",
                   {{{0, 0, 0}, {1, 2, 3}}}},
        LayoutCase{"IdentityWithoutNumberLines",
                   kHeader + "#Transform 0\nTransform: IdentityTransform_double_3\n",
                   "IdentityTransform_double_3",
                   {{{7, -8, 9}, {7, -8, 9}}}},
        // Tools write blanks, tabs and Windows line ends, and either number line first.
        LayoutCase{"FixedParametersFirstTabsAndWindowsLineEnds",
                   "#Insight Transform File V1.0\r\n# written by hand\r\n\r\n"
                   "Transform:\tTranslationTransform_float_3_3\r\nFixedParameters:\r\n"
                   "Parameters:  1\t2  3 \r\n",
                   "TranslationTransform_float_3_3",
                   {{{0, 0, 0}, {1, 2, 3}}}},
        // ITK applies the last transform of a composite first: scale, then translate.
        LayoutCase{"CompositeAppliesItsLastTransformFirst",
                   kHeader + "#Transform 0\nTransform: CompositeTransform_double_3\n" +
                       entry("TranslationTransform_double_3_3", "10 0 0", "") +
                       entry("ScaleTransform_double_3_3", "2 2 2", "0 0 0"),
                   "CompositeTransform_double_3 of TranslationTransform_double_3_3, "
                   "ScaleTransform_double_3_3",
                   {{{1, 1, 1}, {12, 2, 2}}}},
        LayoutCase{"ListOfTransformsComposedLikeAComposite",
                   kHeader + entry("TranslationTransform_double_3_3", "10 0 0", "") +
                       entry("ScaleTransform_double_3_3", "2 2 2", "0 0 0"),
                   "TranslationTransform_double_3_3, ScaleTransform_double_3_3",
                   {{{1, 1, 1}, {12, 2, 2}}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// One file that must be refused, with the exact words of the refusal. Where a file could be
// refused on two grounds, the expected reason also fixes which one is found first: the
// displacement field has no parameters, yet it is its type that is named.
struct RefusalCase {
    const char* name;
    std::string text;
    // Given without the final line break, which the test adds. Text quoted from the file appears
    // as the reader prints it, so the escape character in a type is expected as a question mark.
    std::string reason; // what follows "Transform file <path>: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// A fixture separate from ParameterLayout, since a fixture has one parameter type and these cases
// are of another.
class RefusedFile : public testing::TestWithParam<RefusalCase> {};

// Compares the whole of what was printed with one line, so a second message, a missing line break
// or a reason without the path fails as much as a wrong reason does.
TEST_P(RefusedFile, GivesOneLineNamingTheFileAndTheReason) {
    const RefusalCase& c = GetParam();
    // Both streams are captured, because the refusal belongs on stderr and stdout must stay free
    // of it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<ItkTransform> transform = readItkTransform(c.text, kPath);
    // Kept in a variable so that both captures are closed before the result is checked.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_FALSE(transform);
    EXPECT_EQ(err, std::string("Transform file ") + kPath + ": " + c.reason + "\n");
}

// Shared by the files and the expected reasons, so the two cannot drift apart. As a std::string it
// can begin a concatenation with a literal, which a plain character pointer could not.
const std::string kAffine = "AffineTransform_double_3_3";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFile,
    testing::Values(
        RefusalCase{"BSpline",
                    kHeader + entry("BSplineTransform_double_3_3", "0 0 0 0", "4 4 4 0 0 0"),
                    "BSplineTransform_double_3_3 is not a linear transform, which is all the "
                    "viewer draws"},
        RefusalCase{"DisplacementField",
                    kHeader + entry("DisplacementFieldTransform_float_3_3", "", ""),
                    "DisplacementFieldTransform_float_3_3 is not a linear transform, which is "
                    "all the viewer draws"},
        RefusalCase{"CompositeWithADeformablePart",
                    kHeader + "Transform: CompositeTransform_double_3\n" +
                        entry(kAffine, "1 0 0 0 1 0 0 0 1 0 0 0", "0 0 0") +
                        entry("BSplineTransform_double_3_3", "0", "0"),
                    "BSplineTransform_double_3_3 is not a linear transform, which is all the "
                    "viewer draws"},
        RefusalCase{"UnknownType", kHeader + entry("FancyTransform_double_3_3", "1", ""),
                    "unknown transform type FancyTransform_double_3_3"},
        // A control character of the file, such as a terminal's escape, reaches no terminal.
        RefusalCase{"ControlCharacterInAType",
                    kHeader + entry("Fancy\x1b[2JTransform_double_3_3", "1", ""),
                    "unknown transform type Fancy?[2JTransform_double_3_3"},
        RefusalCase{"TypeWithoutPrecision", kHeader + entry("AffineTransform", "1", ""),
                    "unknown transform type AffineTransform"},
        RefusalCase{"TwoDimensional",
                    kHeader + entry("AffineTransform_double_2_2", "1 0 0 1 0 0", "0 0"),
                    "AffineTransform_double_2_2 is not a 3-D transform"},
        RefusalCase{"TooFewParameters", kHeader + entry(kAffine, "1 0 0 0 1 0 0 0 1", "0 0 0"),
                    kAffine + " takes 12 parameters, the file gives 9"},
        RefusalCase{"TooManyParameters",
                    kHeader + entry("TranslationTransform_double_3_3", "1 2 3 4", ""),
                    "TranslationTransform_double_3_3 takes 3 parameters, the file gives 4"},
        RefusalCase{"TooFewFixedParameters",
                    kHeader + entry("Euler3DTransform_double_3_3", "0 0 0 0 0 0", "1 2"),
                    "Euler3DTransform_double_3_3 takes 3 or 4 fixed parameters, the file gives 2"},
        RefusalCase{"TextWhereANumberBelongs",
                    kHeader + entry(kAffine, "1 0 0 zero 1 0 0 0 1 0 0 0", "0 0 0"),
                    "\"zero\" in line 4 is not a number"},
        RefusalCase{"NumberWithTrailingText",
                    kHeader + entry(kAffine, "1 0 0 0 1 0 0 0 1 0 0 0", "0 0 0mm"),
                    "\"0mm\" in line 5 is not a number"},
        RefusalCase{"NumberBeyondDouble",
                    kHeader + entry(kAffine, "1 0 0 0 1 0 0 0 1e999 0 0 0", "0 0 0"),
                    "\"1e999\" in line 4 is not a number"},
        RefusalCase{"NoParametersLine",
                    kHeader + "Transform: " + kAffine + "\nFixedParameters: 0 0 0\n",
                    kAffine + " has no Parameters line"},
        RefusalCase{"NoFixedParametersLine",
                    kHeader + "Transform: " + kAffine + "\nParameters: 1 0 0 0 1 0 0 0 1 0 0 0\n",
                    kAffine + " has no FixedParameters line"},
        RefusalCase{"TwoParametersLines",
                    kHeader + entry("TranslationTransform_double_3_3", "1 2 3", "") +
                        "Parameters: 1 2 3\n",
                    "TranslationTransform_double_3_3 has two Parameters lines"},
        RefusalCase{"NoTransformAtAll", kHeader + "#Transform 0\n", "it holds no transform"},
        RefusalCase{"NumbersBeforeAnyTransform", kHeader + "Parameters: 1 2 3\n",
                    "Parameters in line 2 comes before any Transform line"},
        RefusalCase{"LineWithoutAName", kHeader + "Transform: " + kAffine + "\n1 0 0\n",
                    "line 3 is neither a comment nor a \"Name: value\" line"},
        RefusalCase{"EmptyComposite", kHeader + "Transform: CompositeTransform_double_3\n",
                    "CompositeTransform_double_3 holds no transform"},
        RefusalCase{"CompositeNotFirst",
                    kHeader + entry("TranslationTransform_double_3_3", "1 2 3", "") +
                        "Transform: CompositeTransform_double_3\n",
                    "a CompositeTransform may only come first"},
        RefusalCase{"ComponentFiles",
                    kHeader + "Transform: CompositeTransform_double_3\n"
                              "ComponentTransformFile: part_0.tfm\n",
                    "its transforms lie in other files (ComponentTransformFile), which are not "
                    "read"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The header must be the whole first line: a blank line before it or words behind it make the text
// something else. The line may end in either kind of line break or with the text itself.
TEST(ItkTransformFileHeader, IsTheFirstLineAlone) {
    // The third text is a bare 4 by 4 matrix, which must not be taken for an ITK file.
    const std::pair<std::string, bool> files[] = {
        {kHeader, true},
        {"#Insight Transform File V1.0\r\n", true},
        {"1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n", false},
        {"\n#Insight Transform File V1.0\n", false},
        {"#Insight Transform File V1.0", true},
        {"#Insight Transform File V1.0 and more\n", false},
        {"", false},
    };
    for (const auto& file : files) {
        // The text is printed on failure, since the loop gives the entries no names.
        EXPECT_EQ(isItkTransformText(file.first), file.second) << file.first;
    }
}

} // namespace
