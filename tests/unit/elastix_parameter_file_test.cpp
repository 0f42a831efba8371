// elastix's transform parameter files: each linear transform gives the map of the ITK text file
// with the same parameters, the file is told from the other registration files by its first
// entry, and what elastix may write that the viewer cannot draw is refused in one line.

#include "registration/elastixParameterFile.h"
#include "registration/elastixTransformChain.h"
#include "registration/itkTransformFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks, on texts held in memory, that the readers of elastix parameter files accept, recognise
// and refuse what they should. An accepted text goes through elastixFormatOf and then
// readElastixTransform, and its map is compared with what readItkTransform makes of the equivalent
// ITK text. A refused text takes the same path, but must yield no transform and exactly one line
// on stderr. Format detection also has a test of its own, since the other two depend on it. The
// path is handed over as a name for the messages; no test here creates a file under it.
const char* const kPath = "registration/TransformParameters.0.txt";
// Put in front of the ITK half of each LayoutCase by the test, so the cases leave it out. The
// format test also uses it, as the start of a file that must not be taken for elastix's.
const std::string kItkHeader = "#Insight Transform File V1.0\n";

// What elastix writes around the transform of a rigid or affine registration.
const std::string kAround = "(InitialTransformParametersFileName \"NoInitialTransform\")\n"
                            "(HowToCombineTransforms \"Compose\")\n"
                            "// Image specific\n"
                            "(FixedImageDimension 3)\n(MovingImageDimension 3)\n"
                            "(Size 64 64 40)\n(Spacing 1.5 1.5 3.0)\n"
                            "(Direction 1 0 0 0 1 0 0 0 1)\n"
                            "(UseDirectionCosines \"true\")\n";

// Builds a complete text-format file from a type and space-separated parameters. What `rest` holds
// is added to kAround and replaces nothing, so a name that kAround already has appears twice in
// the file. Cases that need another value for such an entry, such as FixedImageDimension 2,
// therefore write their text out by hand.
std::string elastixFile(const std::string& type, const std::string& parameters,
                        const std::string& rest = "") {
    // Transform comes first because the format is told by the first entry.
    return "(Transform \"" + type + "\")\n(TransformParameters " + parameters + ")\n" + kAround +
           rest;
}

// The same transform as elastix writes it in TOML: truth values and numbers bare, lists as arrays.
std::string elastixToml(const std::string& type, const std::string& parameters,
                        const std::string& rest = "") {
    // The parameters land inside the brackets as they are, so callers separate them with commas,
    // and "[1, 2], 3" becomes a list within a list. `rest` has to stay last: in TOML a table
    // header such as [Image] takes in the keys below it, and would swallow the top-level entries
    // if they followed.
    return "Transform = \"" + type + "\"\nTransformParameters = [" + parameters + "]\n" +
           "InitialTransformParameterFileName = \"NoInitialTransform\"\n"
           "HowToCombineTransforms = \"Compose\"\n"
           "FixedImageDimension = 3\nMovingImageDimension = 3\nSize = [64, 64, 40]\n"
           "Direction = [1, 0, 0, 0, 1, 0, 0, 0, 1]\nUseDirectionCosines = true\n" +
           rest;
}

// The transform of an elastix file's text, read in the format that the text is in.
std::optional<ItkTransform> readElastixText(const std::string& text, const char* path) {
    // The format comes from the text and not from the ending of the path, so TOML cases can run
    // under the same .txt path as the others.
    const std::optional<ElastixFormat> format = elastixFormatOf(text);
    // Damaged files have to be recognised too: an entry that is not closed, a TOML list cut short
    // or a file without a Transform still needs a format here, or its refusal case fails.
    // Detection therefore can't depend on the whole text parsing. This is EXPECT and not ASSERT
    // because ASSERT needs a function that returns void.
    EXPECT_TRUE(format) << text;
    // Falls back to Text so that the read goes on after a failed check, instead of dereferencing
    // an empty optional.
    return readElastixTransform(text, format.value_or(ElastixFormat::Text), path);
}

// One transform written twice, once for each reader, with the type name the elastix reader should
// report.
struct LayoutCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // only letters, digits and underscores.
    const char* name;
    std::string elastix;
    // Starts at its "Transform:" line, without the header line.
    std::string itk; // the ITK text file of the same transform
    // The name as elastix spells it, for example EulerTransform, not ITK's
    // Euler3DTransform_double_3_3.
    std::string type;
};

// GoogleTest finds this overload by the type's namespace and uses it to show the parameter in its
// output; without it the struct would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class SameAsItk : public testing::TestWithParam<LayoutCase> {};

// The ITK reader serves as the reference, so no matrix is written out by hand. A mistake shared by
// both readers would not show here.
TEST_P(SameAsItk, GivesTheMapOfTheItkFile) {
    const LayoutCase& c = GetParam();
    // Covers both reads. The capture has to be ended before the ASSERT below, which can leave the
    // function early and would otherwise leave stderr captured.
    testing::internal::CaptureStderr();
    const std::optional<ItkTransform> elastix = readElastixText(c.elastix, kPath);
    const std::optional<ItkTransform> itk = readItkTransform(kItkHeader + c.itk, kPath);
    // A file that is accepted must be read without any message, from either reader.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Fatal, because the checks below dereference both results.
    ASSERT_TRUE(elastix && itk);

    EXPECT_EQ(elastix->type, c.type);
    for (int k = 0; k < 16; ++k) {
        // Compared exactly, without a tolerance: both readers must arrive at the same value, so
        // even a reordering of the arithmetic in one of them that changes the rounding fails here.
        EXPECT_EQ(elastix->map.data[k], itk->map.data[k]) << "element " << k;
    }
}

// A centre away from the origin makes the offset differ from the translation, so a reader that
// ignored it would be caught. By ITK's rule the offset is t + c - Mc: in the Affine case Mc is (9,
// -19, 36.6), which turns the translation (7, 8, 9) into the offset (8, 7, 2.9).
const std::string kCentre = "(CenterOfRotationPoint 10 -20 30.5)\n";

// ComputeZYX corresponds to the fourth of ITK's FixedParameters for Euler transforms: absent gives
// 0, true gives 1. The similarity's first three parameters are the vector part of a versor;
// 0.3826834 is sin(22.5°), so it turns by 45° about z before scaling by 1.5. A new transform type
// needs a case with both its texts.
INSTANTIATE_TEST_SUITE_P(
    Transforms, SameAsItk,
    testing::Values(
        LayoutCase{"Euler", elastixFile("EulerTransform", "0.1 -0.2 0.3 1 2 3", kCentre),
                   "Transform: Euler3DTransform_double_3_3\nParameters: 0.1 -0.2 0.3 1 2 3\n"
                   "FixedParameters: 10 -20 30.5 0\n",
                   "EulerTransform"},
        LayoutCase{"EulerTurnedZyx",
                   elastixFile("EulerTransform", "0.1 -0.2 0.3 1 2 3",
                               kCentre + "(ComputeZYX \"true\")\n"),
                   "Transform: Euler3DTransform_double_3_3\nParameters: 0.1 -0.2 0.3 1 2 3\n"
                   "FixedParameters: 10 -20 30.5 1\n",
                   "EulerTransform"},
        LayoutCase{"Similarity",
                   elastixFile("SimilarityTransform", "0 0 0.3826834 4 5 6 1.5", kCentre),
                   "Transform: Similarity3DTransform_double_3_3\n"
                   "Parameters: 0 0 0.3826834 4 5 6 1.5\nFixedParameters: 10 -20 30.5\n",
                   "SimilarityTransform"},
        LayoutCase{"Affine",
                   elastixFile("AffineTransform", "1.1 0.1 0 -0.1 0.9 0 0 0 1.2 7 8 9", kCentre),
                   "Transform: AffineTransform_double_3_3\n"
                   "Parameters: 1.1 0.1 0 -0.1 0.9 0 0 0 1.2 7 8 9\nFixedParameters: 10 -20 30.5\n",
                   "AffineTransform"},
        LayoutCase{"Translation", elastixFile("TranslationTransform", "-4 2.5 7"),
                   "Transform: TranslationTransform_double_3_3\nParameters: -4 2.5 7\n"
                   "FixedParameters:\n",
                   "TranslationTransform"},
        // elastix 5's spelling of the entry, with "NoInitialTransform" left unquoted.
        LayoutCase{"NoInitialTransformInElastix5sSpelling",
                   "(Transform \"TranslationTransform\")\n(TransformParameters -4 2.5 7)\n"
                   "(InitialTransformParameterFileName NoInitialTransform)\n"
                   "(HowToCombineTransforms \"Add\")\n",
                   "Transform: TranslationTransform_double_3_3\nParameters: -4 2.5 7\n"
                   "FixedParameters:\n",
                   "TranslationTransform"},
        LayoutCase{"EulerInToml",
                   "# TransformParameters.0.toml\n" +
                       elastixToml("EulerTransform", "0.1, -0.2, 0.3, 1, 2, 3",
                                   "CenterOfRotationPoint = [10, -20, 30.5]\nComputeZYX = true\n"),
                   "Transform: Euler3DTransform_double_3_3\nParameters: 0.1 -0.2 0.3 1 2 3\n"
                   "FixedParameters: 10 -20 30.5 1\n",
                   "EulerTransform"},
        LayoutCase{
            "AffineInToml",
            elastixToml("AffineTransform",
                        "1.1, 0.1, 0, -0.1, 0.9, 0, 0, 0, 1.2, 7, 8, 9.000000000000002",
                        "CenterOfRotationPoint = [10, -20, 30.5]\nNumberOfParameters = 12\n"),
            "Transform: AffineTransform_double_3_3\n"
            "Parameters: 1.1 0.1 0 -0.1 0.9 0 0 0 1.2 7 8 9.000000000000002\n"
            "FixedParameters: 10 -20 30.5\n",
            "AffineTransform"},
        // Line ends of a file written on Windows, in either format.
        LayoutCase{"TextWithWindowsLineEnds",
                   "// elastix\r\n(Transform \"TranslationTransform\")\r\n"
                   "(TransformParameters -4 2.5 7)\r\n(HowToCombineTransforms \"Compose\")\r\n",
                   "Transform: TranslationTransform_double_3_3\nParameters: -4 2.5 7\n"
                   "FixedParameters:\n",
                   "TranslationTransform"},
        LayoutCase{"TomlWithWindowsLineEnds",
                   "# elastix\r\nTransform = \"TranslationTransform\"\r\n"
                   "TransformParameters = [-4, 2.5, 7]\r\nUseDirectionCosines = true\r\n",
                   "Transform: TranslationTransform_double_3_3\nParameters: -4 2.5 7\n"
                   "FixedParameters:\n",
                   "TranslationTransform"},
        // Comments, an entry over two lines and a count that agrees.
        LayoutCase{"WrittenLoosely",
                   "// from a SimpleElastix session\n\n(Transform   \"TranslationTransform\")"
                   "  // rigid enough\n(NumberOfParameters 3)\n(TransformParameters -4\n 2.5 "
                   "+7)\n",
                   "Transform: TranslationTransform_double_3_3\nParameters: -4 2.5 7\n"
                   "FixedParameters:\n",
                   "TranslationTransform"}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Pairs each text with the format expected, or with nullopt where it is not elastix's.
TEST(ElastixParameterText, IsToldByItsFirstEntry) {
    const std::optional<ElastixFormat> text = ElastixFormat::Text;
    const std::optional<ElastixFormat> toml = ElastixFormat::Toml;
    // The shape of the first entry decides, not its name: "1 = 2" counts as TOML, while a bare
    // matrix starting "1 0 0 0" counts as neither. Leading comments and blank lines are skipped,
    // so a file of comments alone has no format. The ITK file is the close call: its header looks
    // like a TOML comment, but its first entry uses a colon where TOML needs an equals sign.
    const std::pair<std::string, std::optional<ElastixFormat>> files[] = {
        {elastixFile("EulerTransform", "0 0 0 0 0 0", kCentre), text},
        {"// a comment first\n  (Transform \"EulerTransform\")\n", text},
        {"1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n", std::nullopt},
        {kItkHeader + "Transform: IdentityTransform_double_3\n", std::nullopt},
        {"// only a comment\n", std::nullopt},
        {"# written by elastix\n\nTransform = \"EulerTransform\"\n", toml},
        {"Transform=\"EulerTransform\"\n", toml},
        {"1 = 2\n", toml},
        {"# only a comment\n", std::nullopt},
        {"Transform: Euler3DTransform_double_3_3\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& file : files) {
        // Two optionals are equal when both are empty or both hold the same format, so this one
        // check covers the rejected texts as well. The text is printed on failure because the
        // cases have no names.
        EXPECT_EQ(elastixFormatOf(file.first), file.second) << file.first;
    }
}

// A text with one reason for its refusal expected, even where more than one thing in it is amiss.
struct RefusalCase {
    const char* name;
    std::string text;
    // Written without the line end, which the test adds along with the prefix.
    std::string reason; // after "Transform file <path>: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedElastixFile : public testing::TestWithParam<RefusalCase> {};

// Compares the whole of stderr, so a second message, a missing line end or a changed word fails as
// much as a wrong reason does. Rewording a message means changing its case here.
TEST_P(RefusedElastixFile, GivesOneLineNamingTheFileAndTheReason) {
    testing::internal::CaptureStderr();
    const std::optional<ItkTransform> transform = readElastixText(GetParam().text, kPath);
    // Ends the capture before the checks, so that it is closed whatever they find.
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(transform);
    EXPECT_EQ(err, std::string("Transform file ") + kPath + ": " + GetParam().reason + "\n");
}

// Three angles in radians, then the translation: the six numbers an EulerTransform takes.
const std::string kEuler = "0.1 -0.2 0.3 1 2 3";

// Several cases also pin the order of the checks. BSplineTransform is refused for its type
// although it has no centre either, CenterOfRotation gets its own reason ahead of the missing
// CenterOfRotationPoint, and "Multiply" is reported although a.txt is never written.
// SpellingsThatDisagree relies on kAround, whose older spelling says NoInitialTransform while
// `rest` names a.txt in the newer one. In TomlTextForANumber the quotes are doubled because the
// string keeps its own inside those of the message.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedElastixFile,
    testing::Values(
        RefusalCase{"BSpline", elastixFile("BSplineTransform", "0 0 0"),
                    "BSplineTransform is not a linear transform, which is all the viewer draws"},
        RefusalCase{"UnknownType", elastixFile("AffineDTITransform", "0 0 0", kCentre),
                    "unknown transform type AffineDTITransform"},
        RefusalCase{"NoTransform", "(TransformParameters 1 2 3)\n", "it names no Transform"},
        RefusalCase{"TwoDimensional",
                    "(Transform \"TranslationTransform\")\n(TransformParameters 1 2)\n"
                    "(FixedImageDimension 2)\n",
                    "TranslationTransform is not a 3-D transform (FixedImageDimension 2)"},
        RefusalCase{"InitialTransformByItsPlaceInAList",
                    "(Transform \"TranslationTransform\")\n(TransformParameters 1 2 3)\n"
                    "(InitialTransformParameterFileName \"0\")\n",
                    "its initial transform is number 0 of a list that the program which wrote it "
                    "held in memory, not a file"},
        RefusalCase{"InitialFileOfTwoWords",
                    "(Transform \"TranslationTransform\")\n(TransformParameters 1 2 3)\n"
                    "(InitialTransformParameterFileName \"a.txt\" \"b.txt\")\n",
                    "InitialTransformParameterFileName does not hold one file name"},
        RefusalCase{"InitialFileNameEmpty",
                    "(Transform \"TranslationTransform\")\n(TransformParameters 1 2 3)\n"
                    "(InitialTransformParameterFileName \"\")\n",
                    "InitialTransformParameterFileName is empty, so the stage this file starts "
                    "from is unknown"},
        RefusalCase{"SpellingsThatDisagree",
                    elastixFile("TranslationTransform", "1 2 3",
                                "(InitialTransformParameterFileName \"a.txt\")\n"),
                    "InitialTransformParameterFileName and InitialTransformParametersFileName "
                    "name different files"},
        RefusalCase{"UnknownCombination",
                    "(Transform \"TranslationTransform\")\n(TransformParameters 1 2 3)\n"
                    "(InitialTransformParameterFileName \"a.txt\")\n"
                    "(HowToCombineTransforms \"Multiply\")\n",
                    "HowToCombineTransforms \"Multiply\" is neither \"Compose\" nor \"Add\""},
        RefusalCase{"BinaryParameters",
                    elastixFile("TranslationTransform", "1 2 3",
                                "(UseBinaryFormatForTransformationParameters \"true\")\n"),
                    "its parameters lie in a binary file of their own, which is not read"},
        RefusalCase{"WithoutDirectionCosines",
                    "(Transform \"EulerTransform\")\n(TransformParameters " + kEuler + ")\n" +
                        kCentre + "(UseDirectionCosines \"false\")\n",
                    "it was computed without the images' direction cosines (UseDirectionCosines "
                    "\"false\"), so it does not map patient points"},
        RefusalCase{"CountThatDisagrees",
                    elastixFile("EulerTransform", kEuler, kCentre + "(NumberOfParameters 7)\n"),
                    "NumberOfParameters says 7, TransformParameters holds 6"},
        RefusalCase{"TooFewParameters", elastixFile("EulerTransform", "0.1 0.2 0.3", kCentre),
                    "EulerTransform takes 6 TransformParameters, the file gives 3"},
        RefusalCase{"NoParameters", "(Transform \"EulerTransform\")\n" + kCentre,
                    "EulerTransform has no TransformParameters"},
        RefusalCase{"TextForANumber", elastixFile("EulerTransform", "0.1 0.2 x 1 2 3", kCentre),
                    "\"x\" in TransformParameters is not a number"},
        RefusalCase{"NoCentre", elastixFile("EulerTransform", kEuler),
                    "EulerTransform needs the three numbers of its CenterOfRotationPoint"},
        RefusalCase{"CentreAsAnIndex",
                    elastixFile("EulerTransform", kEuler, "(CenterOfRotation 32 32 20)\n"),
                    "its centre is an index (CenterOfRotation, before elastix 3.402), which is "
                    "not read"},
        RefusalCase{"EntryNotClosed", "(Transform \"EulerTransform\"\n(TransformParameters 1)\n",
                    "the entry that opens in line 1 is not closed"},
        RefusalCase{"QuoteNotClosed", "(Transform \"EulerTransform)\n",
                    "line 1 holds a quote that is not closed"},
        RefusalCase{"TextOutsideAnEntry", "(Transform \"EulerTransform\")\nTransform Euler\n",
                    "line 2 holds text outside an entry"},
        RefusalCase{
            "EntryTwice",
            elastixFile("TranslationTransform", "1 2 3", "(Transform \"EulerTransform\")\n"),
            "Transform is given twice"},
        RefusalCase{
            "TomlCutShort", "Transform = \"EulerTransform\"\nTransformParameters = [0.1, 0.2,\n",
            "it is not valid TOML: line 2: Error while parsing array: encountered end-of-file"},
        RefusalCase{
            "TomlEntryTwice", "Transform = \"EulerTransform\"\nTransform = \"AffineTransform\"\n",
            "it is not valid TOML: line 2: Error while parsing key-value pair: cannot redefine "
            "existing string 'Transform'"},
        RefusalCase{"TomlTable",
                    elastixToml("TranslationTransform", "1, 2, 3", "[Image]\nSize = [1, 2, 3]\n"),
                    "Image is a table, which elastix does not write"},
        RefusalCase{"TomlListInAList", elastixToml("TranslationTransform", "[1, 2], 3"),
                    "TransformParameters holds a list or a table within its list, which elastix "
                    "does not write"},
        RefusalCase{"TomlDate",
                    elastixToml("TranslationTransform", "1, 2, 3", "Written = 2026-12-18\n"),
                    "Written holds a date or a time, which elastix does not write"},
        RefusalCase{"TomlNotANumber", elastixToml("TranslationTransform", "1, nan, 3"),
                    "\"nan\" in TransformParameters is not a number"},
        RefusalCase{"TomlTextForANumber", elastixToml("TranslationTransform", "1, \"2\", 3"),
                    "\"\"2\"\" in TransformParameters is not a number"},
        RefusalCase{"EntryWithoutAName", "(Transform \"TranslationTransform\")\n()\n",
                    "the entry in line 2 has no name"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

} // namespace
