// elastix files that start from the transform of another file: the chain gives the map of the
// ITK composite of the same transforms (or their sum for "Add"), its initial files are found
// where elastix looks and where a moved output folder leaves them, and a chain that cannot be
// followed to its end is refused in one line naming the file at fault.  A stage may be written in
// either of elastix's formats.

#include "dicom_fixture.h"
#include "registration/elastixTransformChain.h"
#include "registration/itkTransformFile.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using quorlyn_fixture::ScratchDirectory;

// The transform of an elastix file's text, read in the format that the text is in.
std::optional<ItkTransform> readElastixText(const std::string& text, const char* path) {
    const std::optional<ElastixFormat> format = elastixFormatOf(text);
    EXPECT_TRUE(format) << text;
    return readElastixTransform(text, format.value_or(ElastixFormat::Text), path);
}

// A stage of a registration as elastix writes it, starting from `initial`.
std::string stage(const std::string& type, const std::string& parameters,
                  const std::string& initial, const std::string& rest = "") {
    return "(Transform \"" + type + "\")\n(TransformParameters " + parameters +
           ")\n(InitialTransformParameterFileName \"" + initial +
           "\")\n(FixedImageDimension 3)\n(MovingImageDimension 3)\n" + rest;
}

const std::string kCentre = "(CenterOfRotationPoint 10 -20 30.5)\n";
const std::string kTranslation = stage("TranslationTransform", "-4 2.5 7", "NoInitialTransform");
const std::string kEuler = stage("EulerTransform", "0.1 -0.2 0.3 1 2 3", "{dir}/a.txt", kCentre);

// kEuler after kTranslation, as ITK's composite transform.
const std::string kEulerAfterTranslation =
    "Transform: CompositeTransform_double_3_3\n"
    "Transform: Euler3DTransform_double_3_3\nParameters: 0.1 -0.2 0.3 1 2 3\n"
    "FixedParameters: 10 -20 30.5 0\n"
    "Transform: TranslationTransform_double_3_3\nParameters: -4 2.5 7\nFixedParameters:\n";

std::string withFolder(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, folder);
    }
    return text;
}

// The files of one chain, written into a scratch folder; "{dir}" stands for the folder.
struct ChainFiles {
    std::vector<std::pair<std::string, std::string>> files; // name, text
    std::string first;                                      // the file given to the viewer
};

std::string writeChain(const ChainFiles& chain, const ScratchDirectory& dir) {
    for (const auto& file : chain.files) {
        std::ofstream(dir.file(file.first), std::ios::binary)
            << withFolder(file.second, dir.path());
    }
    return dir.file(chain.first);
}

struct ChainCase {
    const char* name;
    ChainFiles chain;
    std::string itk;  // the ITK file of the same map
    std::string type; // "{dir}" stands for the folder
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class ElastixChain : public testing::TestWithParam<ChainCase> {};

TEST_P(ElastixChain, GivesTheMapOfTheItkFile) {
    ScratchDirectory dir;
    const std::string path = writeChain(GetParam().chain, dir);
    std::string text;
    std::getline(std::ifstream(path), text, '\0');

    testing::internal::CaptureStderr();
    const std::optional<ItkTransform> chain = readElastixText(text, path.c_str());
    const std::optional<ItkTransform> itk = readItkTransform(
        "#Insight Transform File V1.0\n" + GetParam().itk, "registration/transform.tfm");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(chain && itk);

    EXPECT_EQ(chain->type, withFolder(GetParam().type, dir.path()));
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(chain->map.data[k], itk->map.data[k], 1e-12) << "element " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ElastixChain,
    testing::Values(
        // The rigid stage after an initial translation, named by its whole path as elastix
        // writes it: the translation acts first.
        ChainCase{"RigidAfterTranslation",
                  {{{"a.txt", kTranslation}, {"b.txt", kEuler}}, "b.txt"},
                  kEulerAfterTranslation,
                  "EulerTransform after TranslationTransform of {dir}/a.txt"},
        // Three stages, each naming the one before by a name relative to its own folder, in
        // the older spelling of the entry.
        ChainCase{"ThreeStagesNamedNextToEachOther",
                  {{{"a.txt", kTranslation},
                    {"b.txt", stage("EulerTransform", "0.1 -0.2 0.3 1 2 3", "a.txt", kCentre)},
                    {"c.txt", "(Transform \"AffineTransform\")\n"
                              "(TransformParameters 1.1 0.1 0 -0.1 0.9 0 0 0 1.2 7 8 9)\n"
                              "(InitialTransformParametersFileName \"b.txt\")\n"
                              "(HowToCombineTransforms \"Compose\")\n" +
                                  kCentre}},
                   "c.txt"},
                  "Transform: AffineTransform_double_3_3\n"
                  "Parameters: 1.1 0.1 0 -0.1 0.9 0 0 0 1.2 7 8 9\nFixedParameters: 10 -20 30.5\n"
                  "Transform: Euler3DTransform_double_3_3\nParameters: 0.1 -0.2 0.3 1 2 3\n"
                  "FixedParameters: 10 -20 30.5 0\n"
                  "Transform: TranslationTransform_double_3_3\nParameters: -4 2.5 7\n"
                  "FixedParameters:\n",
                  "AffineTransform after EulerTransform of {dir}/b.txt after "
                  "TranslationTransform of {dir}/a.txt"},
        // elastix's output folder moved since: the whole path it wrote is gone, the file lies
        // next to the one that names it.
        ChainCase{"OutputFolderMoved",
                  {{{"TransformParameters.0.txt", kTranslation},
                    {"TransformParameters.1.txt",
                     stage("TranslationTransform", "1 1 1",
                           "/nonexistent/elastix-out/TransformParameters.0.txt")}},
                   "TransformParameters.1.txt"},
                  "Transform: TranslationTransform_double_3_3\nParameters: -3 3.5 8\n"
                  "FixedParameters:\n",
                  "TranslationTransform after TranslationTransform of "
                  "{dir}/TransformParameters.0.txt"},
        // A stage written in TOML after one in the text format.
        ChainCase{"TomlStageAfterTextStage",
                  {{{"a.txt", kTranslation},
                    {"b.toml", "Transform = \"EulerTransform\"\n"
                               "TransformParameters = [0.1, -0.2, 0.3, 1, 2, 3]\n"
                               "InitialTransformParameterFileName = \"a.txt\"\n"
                               "CenterOfRotationPoint = [10, -20, 30.5]\n"
                               "UseDirectionCosines = true\n"}},
                   "b.toml"},
                  kEulerAfterTranslation,
                  "EulerTransform after TranslationTransform of {dir}/a.txt"},
        // The earlier stage saved again by a text editor that puts a byte order mark first.
        ChainCase{"StageWithAByteOrderMark",
                  {{{"a.txt", "\xEF\xBB\xBF" + kTranslation}, {"b.txt", kEuler}}, "b.txt"},
                  kEulerAfterTranslation,
                  "EulerTransform after TranslationTransform of {dir}/a.txt"},
        // The earlier stage saved again by Windows PowerShell 5, in UTF-16.
        ChainCase{"StageInUtf16",
                  {{{"a.txt", utf16Text(kTranslation)}, {"b.txt", kEuler}}, "b.txt"},
                  kEulerAfterTranslation,
                  "EulerTransform after TranslationTransform of {dir}/a.txt"},
        // "Add": T0(x) + T1(x) - x, which differs from T1(T0(x)) for a scaling after a shift.
        ChainCase{"Added",
                  {{{"a.txt", stage("TranslationTransform", "1 2 3", "NoInitialTransform")},
                    {"b.txt", stage("AffineTransform", "2 0 0 0 3 0 0 0 4 5 6 7", "{dir}/a.txt",
                                    "(CenterOfRotationPoint 0 0 0)\n"
                                    "(HowToCombineTransforms \"Add\")\n")}},
                   "b.txt"},
                  "Transform: AffineTransform_double_3_3\n"
                  "Parameters: 2 0 0 0 3 0 0 0 4 6 8 10\nFixedParameters: 0 0 0\n",
                  "AffineTransform added to TranslationTransform of {dir}/a.txt"}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    ChainFiles chain;
    std::string reason; // after "Transform file <path>: "; "{dir}" stands for the folder
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedElastixChain : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedElastixChain, GivesOneLineNamingTheFileAtFault) {
    ScratchDirectory dir;
    mkdir(dir.file("folder").c_str(), 0755);
    const std::string path = writeChain(GetParam().chain, dir);
    std::string text;
    std::getline(std::ifstream(path), text, '\0');

    testing::internal::CaptureStderr();
    const std::optional<ItkTransform> transform = readElastixText(text, path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(transform);
    EXPECT_EQ(err,
              "Transform file " + path + ": " + withFolder(GetParam().reason, dir.path()) + "\n");
}

// A chain of `count` translations, each file naming the one before.
ChainFiles translations(int count) {
    ChainFiles chain{{{"t0.txt", kTranslation}}, "t0.txt"};
    for (int i = 1; i < count; ++i) {
        chain.first = "t" + std::to_string(i) + ".txt";
        chain.files.push_back({chain.first, stage("TranslationTransform", "1 0 0",
                                                  "t" + std::to_string(i - 1) + ".txt")});
    }
    return chain;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, RefusedElastixChain,
    testing::Values(
        RefusalCase{"InitialFileMissing",
                    {{{"b.txt", kEuler}}, "b.txt"},
                    "initial transform file {dir}/a.txt, named in {dir}/b.txt, is not found, nor "
                    "next to that file"},
        RefusalCase{"InitialFileAFolder",
                    {{{"b.txt", stage("TranslationTransform", "1 2 3", "folder")}}, "b.txt"},
                    "initial transform file folder, named in {dir}/b.txt, is not found, nor "
                    "next to that file"},
        RefusalCase{"StartsFromItself",
                    {{{"b.txt", stage("TranslationTransform", "1 2 3", "b.txt")}}, "b.txt"},
                    "initial transform file {dir}/b.txt: it is a file of the chain already, so "
                    "the chain would never end"},
        RefusalCase{
            "ComesBackToItsFirstFile",
            {{{"a.txt", stage("TranslationTransform", "1 2 3", "{dir}/b.txt")}, {"b.txt", kEuler}},
             "b.txt"},
            "initial transform file {dir}/b.txt: it is a file of the chain already, so "
            "the chain would never end"},
        RefusalCase{"DeformableInitialTransform",
                    {{{"a.txt", stage("BSplineTransform", "0 0 0", "NoInitialTransform")},
                      {"b.txt", kEuler}},
                     "b.txt"},
                    "initial transform file {dir}/a.txt: BSplineTransform is not a linear "
                    "transform, which is all the viewer draws"},
        RefusalCase{"RefusedTwoFilesDown",
                    {{{"a.txt", stage("TranslationTransform", "1 2", "NoInitialTransform")},
                      {"b.txt", stage("TranslationTransform", "1 2 3", "a.txt")},
                      {"c.txt", stage("TranslationTransform", "1 2 3", "b.txt")}},
                     "c.txt"},
                    "initial transform file {dir}/a.txt: TranslationTransform takes 3 "
                    "TransformParameters, the file gives 2"},
        RefusalCase{"InitialFileNotElastix",
                    {{{"a.txt", "#Insight Transform File V1.0\n"}, {"b.txt", kEuler}}, "b.txt"},
                    "initial transform file {dir}/a.txt: it is not an elastix transform "
                    "parameter file"},
        RefusalCase{"ChainLongerThanSixteenFiles", translations(17),
                    "its chain of initial transforms runs longer than 16 files"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(ElastixChain, OfSixteenFilesIsRead) {
    ScratchDirectory dir;
    const std::string path = writeChain(translations(16), dir);
    std::string text;
    std::getline(std::ifstream(path), text, '\0');

    const std::optional<ItkTransform> transform = readElastixText(text, path.c_str());

    ASSERT_TRUE(transform);
    EXPECT_DOUBLE_EQ(transform->map.at(3, 0), -4 + 15);
}

} // namespace
