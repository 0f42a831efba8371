// ITK's HDF5 transform files: each layout ITK writes reads as the text file of the same
// transforms does, the signature is told from the other registration files, and a file that is
// no ITK transform file, or a damaged one, is refused in one line that names it and says why.

#include "itk_hdf5_file.h"
#include "registration/itkHdf5TransformFile.h"
#include "registration/itkTransformFile.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using quorlyn_fixture::Hdf5FileBuilder;
using quorlyn_fixture::Hdf5Numbers;
using quorlyn_fixture::ItkHdf5Entry;
using quorlyn_fixture::ItkHdf5Layout;
using quorlyn_fixture::itkHdf5Transform;
using Bytes = std::string;

// Builds small HDF5 files in memory, passes their bytes to the reader, and checks either the map
// that comes back or the line printed to stderr. For files that must read, one list of entries
// goes through both itkHdf5Transform and textOf, so the text reader supplies the expected map and
// no matrix is written out by hand. Many refusal cases start from firstTransformWith or
// affineWithParameters, which leave the rest of the file sound, so the expected reason can only
// come from the part that was changed. Damaged files have no fixed reason, so only the form of
// their message is checked.
const char* const kPath = "registration/Transform.h5";
const std::string kAffine = "AffineTransform_double_3_3";
// textOf recognises a composite by exactly this name, so a composite of another scalar type would
// be given parameter lines in the text file.
const std::string kComposite = "CompositeTransform_double_3_3";

// Numbers that single precision holds exactly, so that every layout gives the same map.
const std::vector<double> kAffineParameters = {0.5, -0.25, 0, 0.25, 1.5, 0.125,
                                               0,   -0.5,  2, 12.5, -7,  3.75};
// The centre is not zero, so a reader that ignored the fixed parameters would give another map.
// ITK's offset is translation + centre - matrix * centre: in the second row, -7 - 20 + 23.6875 =
// -3.3125 instead of -7.
const std::vector<double> kCentre = {10, -20, 30.5};
const std::vector<double> kTranslation = {4, -5, 6};
const std::vector<double> kScales = {2, 0.5, 4};
const ItkHdf5Entry kAffineEntry{kAffine, kAffineParameters, kCentre};

// An empty list gives an empty string, which leaves the text file's parameter line without
// numbers.
std::string joined(const std::vector<double>& numbers) {
    std::string text;
    for (double number : numbers) {
        // No space is added while text is empty, so the line does not begin with one.
        // std::to_string writes six decimals: 0.125 becomes 0.125000 and loses nothing, but a test
        // value with a seventh decimal would be rounded here and no longer match the HDF5 file.
        text += (text.empty() ? "" : " ") + std::to_string(number);
    }
    return text;
}

// Puts the entries under a single header line, in the order given, since that order decides how
// the transforms are composed.
std::string textOf(const std::vector<ItkHdf5Entry>& entries) {
    std::string text = "#Insight Transform File V1.0\n";
    for (const ItkHdf5Entry& entry : entries) {
        text += "Transform: " + entry.type + "\n";
        // A composite has no numbers of its own: its line stands alone, and the entries after it
        // are its parts.
        if (entry.type != kComposite) {
            text += "Parameters: " + joined(entry.parameters) +
                    "\nFixedParameters: " + joined(entry.fixed) + "\n";
        }
    }
    return text;
}

// Replaces *err with whatever the read printed, an empty string if nothing, so err must not be
// null. GoogleTest allows one stderr capture at a time, so the caller must not have one open.
std::optional<ItkTransform> readQuietly(const Bytes& bytes, std::string* err) {
    testing::internal::CaptureStderr();
    std::optional<ItkTransform> transform = readItkHdf5Transform(bytes, kPath);
    *err = testing::internal::GetCapturedStderr();
    return transform;
}

// Lets a case state its layout in one expression; any other member of the layout keeps its
// default.
ItkHdf5Layout layoutWith(Hdf5Numbers parameters, bool correctSpelling, bool fixedLengthType) {
    ItkHdf5Layout layout;
    layout.parameters = parameters;
    layout.correctSpelling = correctSpelling;
    layout.fixedLengthType = fixedLengthType;
    return layout;
}

// The HDF5 file is made from entries and layout, the text file from entries alone, so a layout
// that changed the map would show as a difference.
struct SameAsTextCase {
    const char* name;
    std::vector<ItkHdf5Entry> entries;
    ItkHdf5Layout layout;
    std::string type; // as the reader names what it read
};

// GoogleTest finds this overload through the type's namespace and prints a failing case by its
// name instead of its raw bytes.
void PrintTo(const SameAsTextCase& c, std::ostream* os) {
    *os << c.name;
}

class SameAsText : public testing::TestWithParam<SameAsTextCase> {};

TEST_P(SameAsText, GivesTheMapOfTheTextFile) {
    const SameAsTextCase& c = GetParam();
    const Bytes bytes = itkHdf5Transform(c.entries, c.layout);
    // The signature check comes first and ends the test if it fails, so a file built wrongly is
    // not mistaken for a fault in reading the transform.
    ASSERT_TRUE(isHdf5File(bytes));
    std::string err;
    const std::optional<ItkTransform> hdf5 = readQuietly(bytes, &err);
    EXPECT_EQ(err, "");
    // readQuietly has ended its own capture by now, so another may begin. An empty result shows
    // that the expected map comes from a text file read without complaint.
    testing::internal::CaptureStderr();
    const std::optional<ItkTransform> text = readItkTransform(textOf(c.entries), kPath);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Both values are dereferenced below, so the test must end here if either reader gave nothing.
    ASSERT_TRUE(hdf5 && text);

    EXPECT_EQ(hdf5->type, c.type);
    // The comparison is exact, without a tolerance, so a case's numbers must survive both the six
    // decimals of the text and the precision of its layout.
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(hdf5->map.data[k], text->map.data[k]) << "element " << k;
    }
}

// The Euler case keeps the default layout because angles such as 0.1 have no exact
// single-precision form; stored as floats they would fail the exact comparison.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SameAsText,
    testing::Values(
        SameAsTextCase{"AffineInDoubles", {kAffineEntry}, ItkHdf5Layout(), kAffine},
        // A float transform stores its parameters as floats, its fixed parameters as doubles.
        SameAsTextCase{"AffineInFloats",
                       {{"AffineTransform_float_3_3", kAffineParameters, kCentre}},
                       layoutWith(Hdf5Numbers::Float, false, false),
                       "AffineTransform_float_3_3"},
        SameAsTextCase{"CorrectlySpeltNames",
                       {kAffineEntry},
                       layoutWith(Hdf5Numbers::Double, true, false),
                       kAffine},
        SameAsTextCase{"FixedLengthTypeName",
                       {kAffineEntry},
                       layoutWith(Hdf5Numbers::Double, false, true),
                       kAffine},
        SameAsTextCase{"EulerWithItsFourthFixedParameter",
                       {{"Euler3DTransform_double_3_3", {0.1, -0.2, 0.3, 1, 2, 3}, {5, 6, 7, 1}}},
                       ItkHdf5Layout(),
                       "Euler3DTransform_double_3_3"},
        SameAsTextCase{"IdentityWithEmptyLists",
                       {{"IdentityTransform_double_3", {}, {}}},
                       ItkHdf5Layout(),
                       "IdentityTransform_double_3"},
        // What 3D Slicer and ANTs write: a composite, its parts in the groups after it.
        SameAsTextCase{"CompositeOfTwo",
                       {{kComposite, {}, {}},
                        {"TranslationTransform_double_3_3", kTranslation, {}},
                        {"ScaleTransform_double_3_3", kScales, kCentre}},
                       ItkHdf5Layout(),
                       kComposite +
                           " of TranslationTransform_double_3_3, ScaleTransform_double_3_3"},
        SameAsTextCase{"TwoTransformsComposedInItksOrder",
                       {{"TranslationTransform_double_3_3", kTranslation, {}},
                        {"ScaleTransform_double_3_3", kScales, kCentre}},
                       ItkHdf5Layout(),
                       "TranslationTransform_double_3_3, ScaleTransform_double_3_3"}),
    [](const testing::TestParamInfo<SameAsTextCase>& info) {
        // This becomes part of the test's name, so names must be unique within the list and use
        // only letters, digits and underscores.
        return std::string(info.param.name);
    });

// The signature is eight bytes long and is looked for at offsets 0, 512, 1024 and so on, doubling.
// So 512 leading spaces keep the file recognisable, 100 put the signature where it is not looked
// for, and the first seven bytes alone are one too few.
TEST(Hdf5Signature, IsToldFromOtherRegistrationFiles) {
    const Bytes hdf5 = itkHdf5Transform({kAffineEntry});
    const std::pair<Bytes, bool> files[] = {
        {hdf5, true},
        // HDF5 looks for its signature after a user block too.
        {Bytes(512, ' ') + hdf5, true},
        {Bytes(100, ' ') + hdf5, false},
        {"1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n", false},
        {textOf({kAffineEntry}), false},
        {Bytes(64, '\0'), false},
        {hdf5.substr(0, 7), false},
        {"", false},
    };
    for (const auto& file : files) {
        EXPECT_EQ(isHdf5File(file.first), file.second) << testing::PrintToString(file.first);
    }
}

struct RefusalCase {
    const char* name;
    Bytes bytes;
    std::string reason; // what follows "Transform file <path>: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedHdf5File : public testing::TestWithParam<RefusalCase> {};

// All of stderr is compared, so an extra line, such as the error trace the HDF5 library prints by
// default, would fail the case as surely as a wrong reason.
TEST_P(RefusedHdf5File, GivesOneLineNamingTheFileAndTheReason) {
    const RefusalCase& c = GetParam();
    std::string err;
    const std::optional<ItkTransform> transform = readQuietly(c.bytes, &err);

    EXPECT_FALSE(transform);
    EXPECT_EQ(err, std::string("Transform file ") + kPath + ": " + c.reason + "\n");
}

const std::string kFirst = "/TransformGroup/0";

// A file with one transform group whose parts are written by `fill`.
template <typename Fill> Bytes firstTransformWith(Fill fill) {
    // The parent group is added before its child, because HDF5 does not by default create the
    // missing groups of a path. The bytes are taken only after fill has written its parts.
    Hdf5FileBuilder file;
    file.addGroup("/TransformGroup");
    file.addGroup(kFirst);
    fill(file);
    return file.bytes();
}

// The type name and the fixed parameters stay valid, so a refusal must come from the values,
// number type or dimensions passed in.
Bytes affineWithParameters(const std::vector<double>& parameters,
                           Hdf5Numbers type = Hdf5Numbers::Double, int dimensions = 1) {
    return firstTransformWith([&](Hdf5FileBuilder& file) {
        file.addString(kFirst + "/TransformType", kAffine);
        // The reader accepts the spelling without the first s as well as the correct one. Its
        // messages repeat the name of a dataset it found as the file spells it, but name a missing
        // one with the correct spelling.
        file.addNumbers(kFirst + "/TranformFixedParameters", kCentre);
        file.addNumbers(kFirst + "/TranformParameters", parameters, type, dimensions);
    });
}

// Changes the fifth parameter, 1.5, in a copy. The count stays at twelve, so only the value itself
// can be refused.
std::vector<double> withOne(double value) {
    std::vector<double> parameters = kAffineParameters;
    parameters[4] = value;
    return parameters;
}

// The file is sound HDF5 with a string at its root, so it is refused for what it lacks and not for
// being unreadable.
Bytes withoutTransformGroup() {
    Hdf5FileBuilder file;
    file.addString("/ITKVersion", "5.3.0");
    return file.bytes();
}

// The groups are left empty: no names give a bare /TransformGroup, "1" leaves number 0 missing,
// and "0" gives a first group without a type.
Bytes withGroups(const std::vector<std::string>& names) {
    Hdf5FileBuilder file;
    file.addGroup("/TransformGroup");
    for (const std::string& name : names) {
        file.addGroup("/TransformGroup/" + name);
    }
    return file.bytes();
}

// The count is converted to size_t, so it must not be negative. Each transform is valid by itself,
// which leaves their number, 17 against a limit of 16, as the only ground for refusal.
Bytes manyTransforms(int count) {
    std::vector<ItkHdf5Entry> entries(size_t(count),
                                      {"TranslationTransform_double_3_3", kTranslation, {}});
    return itkHdf5Transform(entries);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedHdf5File,
    testing::Values(
        RefusalCase{"NoTransformGroup", withoutTransformGroup(),
                    "it is an HDF5 file without ITK's /TransformGroup"},
        RefusalCase{"EmptyTransformGroup", withGroups({}), "it holds no transform"},
        RefusalCase{"GroupsNotNumberedFromZero", withGroups({"1"}), "/TransformGroup/0 is missing"},
        RefusalCase{"GroupWithoutType", withGroups({"0"}),
                    "/TransformGroup/0 has no TransformType"},
        RefusalCase{"TooManyTransforms", manyTransforms(17),
                    "its /TransformGroup holds 17 transforms, more than the 16 read"},
        RefusalCase{"TypeNotAString", firstTransformWith([](Hdf5FileBuilder& file) {
                        // The dataset exists under the right name but holds a number, which must
                        // be told apart from a missing type.
                        file.addNumbers(kFirst + "/TransformType", {1});
                    }),
                    kFirst + "/TransformType is not one string"},
        RefusalCase{"NonLinear",
                    itkHdf5Transform({{"BSplineTransform_double_3_3", {0, 0, 0}, {1, 1, 1}}}),
                    "BSplineTransform_double_3_3 is not a linear transform, which is all the "
                    "viewer draws"},
        RefusalCase{"TwoDimensional",
                    itkHdf5Transform({{"AffineTransform_double_2_2", {1, 0, 0, 1, 0, 0}, {0, 0}}}),
                    "AffineTransform_double_2_2 is not a 3-D transform"},
        RefusalCase{"NoParameters", firstTransformWith([](Hdf5FileBuilder& file) {
                        // With a valid type and fixed parameters in place, the missing parameters
                        // are all that is left to report.
                        file.addString(kFirst + "/TransformType", kAffine);
                        file.addNumbers(kFirst + "/TranformFixedParameters", kCentre);
                    }),
                    kFirst + " has no TransformParameters"},
        RefusalCase{"NoFixedParameters", firstTransformWith([](Hdf5FileBuilder& file) {
                        // The reverse of the case before: the parameters are present and the fixed
                        // ones are not.
                        file.addString(kFirst + "/TransformType", kAffine);
                        file.addNumbers(kFirst + "/TranformParameters", kAffineParameters);
                    }),
                    kFirst + " has no TransformFixedParameters"},
        RefusalCase{"IntegerParameters",
                    affineWithParameters(kAffineParameters, Hdf5Numbers::Integer),
                    kFirst + "/TranformParameters does not hold floating-point numbers"},
        RefusalCase{"MatrixOfParameters",
                    affineWithParameters(std::vector<double>(16, 1), Hdf5Numbers::Double, 2),
                    kFirst + "/TranformParameters is not a list of numbers"},
        RefusalCase{"FarTooManyNumbers", affineWithParameters(std::vector<double>(65, 1)),
                    kFirst + "/TranformParameters holds 65 numbers, more than any linear "
                             "transform takes"},
        RefusalCase{"WrongCount", affineWithParameters(std::vector<double>(9, 1)),
                    kAffine + " takes 12 parameters, the file gives 9"},
        RefusalCase{"NotANumber",
                    affineWithParameters(withOne(std::numeric_limits<double>::quiet_NaN())),
                    kFirst + "/TranformParameters holds a number that is not finite"},
        RefusalCase{"Infinite",
                    affineWithParameters(withOne(std::numeric_limits<double>::infinity())),
                    kFirst + "/TranformParameters holds a number that is not finite"},
        RefusalCase{"CompositeNotFirst", itkHdf5Transform({kAffineEntry, {kComposite, {}, {}}}),
                    "a CompositeTransform may only come first"},
        RefusalCase{"SignatureAlone", Bytes("\x89HDF\r\n\x1a\n", 8) + Bytes(200, '\0'),
                    "it is an HDF5 file that the HDF5 library cannot open"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A file cut short, and one with bytes overwritten across its structures: never a crash of the
// viewer, and a refusal is one line that names the file, whichever the library's failure.
TEST(Hdf5TransformFile, DamagedFileIsRefusedInOneLineNamingIt) {
    const Bytes whole = itkHdf5Transform({kAffineEntry});
    std::vector<Bytes> damaged = {whole.substr(0, whole.size() / 2), whole.substr(0, 100)};
    // Starting at 8 leaves the signature whole, so the damage falls on what follows it. The step
    // spreads the copies over the file: 2400 bytes would give a step of 100 and 24 copies, at 8,
    // 108 and so on to 2308. A file under 24 bytes would make the step zero and the loop endless.
    for (size_t at = 8; at < whole.size(); at += whole.size() / 24) {
        Bytes overwritten = whole;
        // Near the end fewer than 16 bytes may remain; replace then takes those that are left and
        // the copy grows slightly.
        overwritten.replace(at, 16, Bytes(16, '\xa5'));
        damaged.push_back(overwritten);
    }
    int refused = 0;
    for (const Bytes& bytes : damaged) {
        std::string err;
        const std::optional<ItkTransform> transform = readQuietly(bytes, &err);
        if (transform) {
            continue; // the overwritten bytes held nothing the transform is read from
        }
        ++refused;
        EXPECT_NE(err.find(kPath), std::string::npos) << err;
        // The first line break must be the last character, which means exactly one line. Empty
        // output would pass this check, as both sides would then be npos, but it fails the search
        // for the path above.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    // Copies that still read are skipped, so without this floor the test could pass with nothing
    // refused. Two is the number of shortened files, though the count does not tell which files
    // were refused.
    EXPECT_GE(refused, 2);
}

} // namespace
