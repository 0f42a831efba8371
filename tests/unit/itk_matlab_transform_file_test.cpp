// ITK's binary (MATLAB level 4) transform files: each byte order and precision reads as the
// text file of the same transforms does, the header is told from a text file and from a file
// of zeros, and a damaged file is refused in one line that names it and says why.

#include "matlab_record.h"
#include "registration/itkMatlabTransformFile.h"
#include "registration/itkTransformFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using quorlyn_fixture::matlabHeader;
using quorlyn_fixture::MatlabLayout;
using quorlyn_fixture::matlabTransform;
using quorlyn_fixture::matlabVector;
using Bytes = std::string;
using Order = quorlyn_fixture::MatlabByteOrder;
using Precision = quorlyn_fixture::MatlabPrecision;

// Assembles MATLAB level 4 records as byte strings, passes them to the reader, and checks either
// the map that comes back or the exact line printed to stderr. A transform takes two records, its
// parameters under the name of its type and then its fixed parameters, and several transforms are
// simply joined end to end. Each readable case carries a text version of the same numbers, and the
// text reader turns that into the expected map. Refusal cases use whole records from
// matlabTransform and matlabVector, or a header from matlabHeader followed by bytes that do not
// fit it.
const char* const kPath = "registration/0GenericAffine.mat";
const std::string kAffine = "AffineTransform_double_3_3";
const std::string kAffineFloat = "AffineTransform_float_3_3";

// Numbers that single precision holds exactly, so that every layout gives the same map.
const std::vector<double> kAffineParameters = {0.5, -0.25, 0, 0.25, 1.5, 0.125,
                                               0,   -0.5,  2, 12.5, -7,  3.75};
// Being away from zero, the centre affects the map, so fixed parameters that were skipped or read
// in the wrong byte order would show in the comparison.
const std::vector<double> kCentre = {10, -20, 30.5};

std::string joined(const std::vector<double>& numbers) {
    std::string text;
    for (double number : numbers) {
        // Six decimals are written, enough for the values used here: 0.125 becomes 0.125000. A
        // value needing more would be rounded in the text but not in the binary file, and the maps
        // would differ.
        text += (text.empty() ? "" : " ") + std::to_string(number);
    }
    return text;
}

// Leaves out the header line, so that entries can be joined into one file of several transforms;
// the test puts kTextHeader in front once.
std::string textEntry(const std::string& type, const std::vector<double>& parameters,
                      const std::vector<double>& fixed) {
    return "Transform: " + type + "\nParameters: " + joined(parameters) +
           "\nFixedParameters: " + joined(fixed) + "\n";
}

const std::string kTextHeader = "#Insight Transform File V1.0\n";

// The capture is closed before returning, which lets a caller start its own afterwards. err must
// not be null, and what it held is replaced.
std::optional<ItkTransform> readQuietly(const Bytes& bytes, std::string* err) {
    testing::internal::CaptureStderr();
    std::optional<ItkTransform> transform = readItkMatlabTransform(bytes, kPath);
    *err = testing::internal::GetCapturedStderr();
    return transform;
}

// Both forms of the file are prepared by the case itself, so bytes and text must be given the same
// numbers in the same order. The text is without its header line.
struct SameAsTextCase {
    const char* name;
    Bytes bytes;
    std::string text;
    std::string type; // as the reader names what it read
};

// Keeps the binary contents of a case out of GoogleTest's output, where its name says more.
void PrintTo(const SameAsTextCase& c, std::ostream* os) {
    *os << c.name;
}

class SameAsText : public testing::TestWithParam<SameAsTextCase> {};

TEST_P(SameAsText, GivesTheMapOfTheTextFile) {
    const SameAsTextCase& c = GetParam();
    // The reader is tried only on bytes that the header check accepts; a failure here ends the
    // test.
    ASSERT_TRUE(isItkMatlabTransform(c.bytes));
    std::string err;
    const std::optional<ItkTransform> binary = readQuietly(c.bytes, &err);
    EXPECT_EQ(err, "");
    testing::internal::CaptureStderr();
    const std::optional<ItkTransform> text = readItkTransform(kTextHeader + c.text, kPath);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Guards the dereferences below, which need a transform from both readers.
    ASSERT_TRUE(binary && text);

    EXPECT_EQ(binary->type, c.type);
    // Elements must be equal to the last bit of their value, with no tolerance, so a
    // single-precision case may only use numbers that a float holds exactly.
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(binary->map.data[k], text->map.data[k]) << "element " << k;
    }
}

// Names the two choices in which the readable cases differ, so that a case fits in one expression.
MatlabLayout layout(Precision precision, Order order) {
    MatlabLayout chosen;
    chosen.precision = precision;
    chosen.order = order;
    return chosen;
}

const std::vector<double> kTranslation = {4, -5, 6};

// A row vector of doubles, as other MATLAB writers store a vector.
Bytes rowVector(const std::string& name, const std::vector<double>& values) {
    // One row and as many columns as there are values, where matlabTransform's vectors are
    // columns. The name's length counts its closing zero byte: "fixed" is announced as 6.
    Bytes bytes = matlabHeader(MatlabLayout(), 0, 1, int(values.size()), 0, int(name.size()) + 1);
    // The zero byte must be written out, because appending a std::string adds only its characters,
    // and the numbers would otherwise start one byte early.
    bytes += name + '\0';
    for (double value : values) {
        // The bytes are copied in the machine's own order, which must be the order that the
        // default layout announces in the header.
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}
// Scaling about a centre and translating do not commute, so a wrong order shows. Along x, 0 scaled
// by 2 about 10 gives -10, and adding 4 gives -6; translating first would give 4 and then -2.
const std::vector<double> kScales = {2, 0.5, 4};

// FloatBigEndian stores single precision under a type name that says double, so the size of the
// numbers must be taken from the record's header and not from the name.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SameAsText,
    testing::Values(
        SameAsTextCase{"DoubleLittleEndian", matlabTransform(kAffine, kAffineParameters, kCentre),
                       textEntry(kAffine, kAffineParameters, kCentre), kAffine},
        // What ANTs writes by default.
        SameAsTextCase{"FloatLittleEndian",
                       matlabTransform(kAffineFloat, kAffineParameters, kCentre,
                                       layout(Precision::Single, Order::Little)),
                       textEntry(kAffineFloat, kAffineParameters, kCentre), kAffineFloat},
        SameAsTextCase{"DoubleBigEndian",
                       matlabTransform(kAffine, kAffineParameters, kCentre,
                                       layout(Precision::Double, Order::Big)),
                       textEntry(kAffine, kAffineParameters, kCentre), kAffine},
        SameAsTextCase{"FloatBigEndian",
                       matlabTransform(kAffine, kAffineParameters, kCentre,
                                       layout(Precision::Single, Order::Big)),
                       textEntry(kAffine, kAffineParameters, kCentre), kAffine},
        SameAsTextCase{
            "EulerWithItsFourthFixedParameter",
            matlabTransform("Euler3DTransform_double_3_3", {0.1, -0.2, 0.3, 1, 2, 3}, {5, 6, 7, 1}),
            textEntry("Euler3DTransform_double_3_3", {0.1, -0.2, 0.3, 1, 2, 3}, {5, 6, 7, 1}),
            "Euler3DTransform_double_3_3"},
        // vnl writes an empty vector as 0 rows.
        SameAsTextCase{
            "IdentityWithNoNumbers", matlabTransform("IdentityTransform_double_3", {}, {}),
            textEntry("IdentityTransform_double_3", {}, {}), "IdentityTransform_double_3"},
        // Several transforms in one file: the last acts first, as in a text file.
        SameAsTextCase{"TwoTransformsComposedInItksOrder",
                       matlabTransform("TranslationTransform_double_3_3", kTranslation, {}) +
                           matlabTransform("ScaleTransform_double_3_3", kScales, kCentre),
                       textEntry("TranslationTransform_double_3_3", kTranslation, {}) +
                           textEntry("ScaleTransform_double_3_3", kScales, kCentre),
                       "TranslationTransform_double_3_3, ScaleTransform_double_3_3"},
        // A row vector, as other MATLAB writers store one, holds the same numbers.
        SameAsTextCase{"RowVectors",
                       rowVector("TranslationTransform_double_3_3", kTranslation) +
                           rowVector("fixed", {}),
                       textEntry("TranslationTransform_double_3_3", kTranslation, {}),
                       "TranslationTransform_double_3_3"}),
    [](const testing::TestParamInfo<SameAsTextCase>& info) {
        // GoogleTest builds the test's name from this, so it must be unique in the list and free
        // of spaces and punctuation.
        return std::string(info.param.name);
    });

// Zeros need a case of their own because a zero type field is also what a little-endian record of
// doubles begins with. The file cut to 20 bytes has a complete header but nothing of the name it
// announces, and is not accepted either.
TEST(ItkMatlabTransformHeader, IsToldFromOtherRegistrationFiles) {
    const std::pair<Bytes, bool> files[] = {
        {matlabTransform(kAffine, kAffineParameters, kCentre), true},
        {matlabTransform(kAffine, kAffineParameters, kCentre,
                         layout(Precision::Single, Order::Big)),
         true},
        {"1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n", false},
        {kTextHeader + textEntry(kAffine, kAffineParameters, kCentre), false},
        {Bytes(64, '\0'), false},
        {matlabTransform(kAffine, kAffineParameters, kCentre).substr(0, 20), false},
        // Integers: no transform file holds them.
        {matlabHeader(MatlabLayout(), 20, 3, 1, 0, 2) + "x", false},
        {"", false},
    };
    for (const auto& file : files) {
        // The rows have no names, so a failure prints the bytes to show which one it was.
        EXPECT_EQ(isItkMatlabTransform(file.first), file.second)
            << testing::PrintToString(file.first);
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

class RefusedMatlabFile : public testing::TestWithParam<RefusalCase> {};

// The match is on the whole output, so a second line or a missing line break fails as well as a
// different reason.
TEST_P(RefusedMatlabFile, GivesOneLineNamingTheFileAndTheReason) {
    const RefusalCase& c = GetParam();
    std::string err;
    const std::optional<ItkTransform> transform = readQuietly(c.bytes, &err);

    EXPECT_FALSE(transform);
    EXPECT_EQ(err, std::string("Transform file ") + kPath + ": " + c.reason + "\n");
}

// Two complete records, so bytes added after them belong to record 3.
const Bytes kWhole = matlabTransform(kAffine, kAffineParameters, kCentre);
// The parameters without the fixed record that should follow, used both as a file that stops too
// early and as a sound first record before a bad second one.
const Bytes kParametersOnly = matlabVector(kAffine, kAffineParameters);
// Records are counted from 1. The name in brackets appears only in refusals made after the name
// was read; a file that ends inside the name gets the number alone.
const std::string kRecordOne = "record 1 (" + kAffine + ")";

// The fixed parameters stay valid, so the refusal can only concern the list passed in.
Bytes withParameters(const std::vector<double>& parameters) {
    return matlabTransform(kAffine, parameters, kCentre);
}

// Works on a copy and keeps the count at twelve, so the check for finite numbers is what refuses
// the file.
std::vector<double> withOne(double value) {
    std::vector<double> parameters = kAffineParameters;
    parameters[4] = value;
    return parameters;
}

// Hand-made records carry the bytes their headers announce unless the shortage is the point: the
// complex case has 1 + 24 * 8, the name's zero byte and 12 real and 12 imaginary doubles, so it is
// not refused for being short. EndsInsideAName announces 60 bytes and gives 15. CountBeyondTheFile
// announces 0x7fffffff doubles, about 16 GiB, and gives 16 bytes; that byte count does not fit in
// 32 bits, so it must be compared with the file's size without wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedMatlabFile,
    testing::Values(
        RefusalCase{"EndsInsideAHeader", kWhole + Bytes(12, '\0'),
                    "it ends inside the header of record 3"},
        RefusalCase{"RecordOfIntegers",
                    kParametersOnly + matlabHeader(MatlabLayout(), 20, 3, 1, 0, 6) + "fixed" +
                        Bytes(13, '\0'),
                    "record 2 is not a MATLAB level 4 matrix of doubles or floats"},
        RefusalCase{"EndsInsideAName",
                    matlabHeader(MatlabLayout(), 0, 12, 1, 0, 60) + "AffineTransform",
                    "it ends inside the name of record 1"},
        RefusalCase{"ComplexNumbers",
                    matlabHeader(MatlabLayout(), 0, 12, 1, 1, int(kAffine.size()) + 1) + kAffine +
                        Bytes(1 + 24 * 8, '\0'),
                    kRecordOne + " holds complex numbers"},
        RefusalCase{"MatrixRatherThanVector",
                    matlabHeader(MatlabLayout(), 0, 3, 4, 0, int(kAffine.size()) + 1) + kAffine +
                        Bytes(1 + 12 * 8, '\0'),
                    kRecordOne + " is a 3 x 4 matrix, not a vector"},
        RefusalCase{"EndsInsideTheNumbers", kParametersOnly.substr(0, kParametersOnly.size() - 3),
                    "it ends inside the numbers of " + kRecordOne},
        // Counts that would overflow the bytes they take, or are negative, are still bounded
        // by the file.
        RefusalCase{"CountBeyondTheFile",
                    matlabHeader(MatlabLayout(), 0, 0x7fffffff, 1, 0, int(kAffine.size()) + 1) +
                        kAffine + Bytes(1 + 16, '\0'),
                    "it ends inside the numbers of " + kRecordOne},
        RefusalCase{"NegativeCount",
                    matlabHeader(MatlabLayout(), 0, -1, 1, 0, int(kAffine.size()) + 1) + kAffine +
                        Bytes(1 + 16, '\0'),
                    "it ends inside the numbers of " + kRecordOne},
        RefusalCase{"NotANumber", withParameters(withOne(std::nan(""))),
                    kRecordOne + " holds a number that is not finite"},
        RefusalCase{"Infinity", withParameters(withOne(std::numeric_limits<double>::infinity())),
                    kRecordOne + " holds a number that is not finite"},
        RefusalCase{"NoFixedParameters", kParametersOnly,
                    kAffine + " has no record of fixed parameters"},
        RefusalCase{"TooFewParameters", withParameters({1, 0, 0, 0, 1, 0, 0, 0, 1}),
                    kAffine + " takes 12 parameters, the file gives 9"},
        RefusalCase{"TooFewFixedParameters", matlabTransform(kAffine, kAffineParameters, {1, 2}),
                    kAffine + " takes 3 fixed parameters, the file gives 2"},
        RefusalCase{"BSpline", matlabTransform("BSplineTransform_double_3_3", {0, 0}, {4, 4}),
                    "BSplineTransform_double_3_3 is not a linear transform, which is all the "
                    "viewer draws"},
        // Any MATLAB file of vectors: its first name is no transform type.
        RefusalCase{"OtherMatlabData", matlabTransform("velocity", {1, 2, 3}, {4}),
                    "unknown transform type velocity"},
        // A name that would break the line is shown with its unprintable characters replaced.
        RefusalCase{"NameWithALineBreak", matlabTransform("Affine\nTransform", {1}, {}),
                    "unknown transform type Affine?Transform"},
        RefusalCase{"TwoDimensional",
                    matlabTransform("AffineTransform_double_2_2", {1, 0, 0, 1, 0, 0}, {0, 0}),
                    "AffineTransform_double_2_2 is not a 3-D transform"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

} // namespace
