// quorlyn-snapshot, the real executable, run with no DISPLAY: its picture against the viewer's
// window for the same state, its console against the viewer's, the turntable, the colours of a
// PET volume, and one line for every bad value.

#include "viewer_session.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom_fixture.h"
#include "picture_check.h"

using quorlyn_e2e::ViewerSession;
using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_picture::Picture;
using quorlyn_test::picturesMatch;
using quorlyn_test::ProcessOptions;
using quorlyn_test::ProcessResult;
using quorlyn_test::readPng;

namespace {

// The viewer's windows need an X server; the snapshots are run without one.
[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new quorlyn_e2e::PrivateDisplay);

const std::string kSamples = std::string(QUORLYN_SOURCE_DIR) + "/data/samples/";
const std::vector<std::string> kSamplePair = {kSamples + "enhanced_mr_64x64x6.dcm",
                                              kSamples + "enhanced_mr_64x64x6.dcm",
                                              kSamples + "matrix.txt"};

// Runs the snapshot on the files and the picture path, then the options, from the project
// root (./shaders/) unless told otherwise, with no X display to reach.
ProcessResult snapshot(const std::vector<std::string>& files, const std::string& picture,
                       const std::vector<std::string>& options = {},
                       const std::string& workingDir = QUORLYN_SOURCE_DIR) {
    std::vector<std::string> argv = {QUORLYN_SNAPSHOT};
    argv.insert(argv.end(), files.begin(), files.end());
    argv.push_back(picture);
    argv.insert(argv.end(), options.begin(), options.end());
    ProcessOptions run;
    run.workingDir = workingDir;
    run.unsetEnv = {"DISPLAY"};
    // EGL unloads the GL driver when the snapshot releases its display, before LeakSanitizer
    // reports: the driver's own allocations would then come from an unknown module that no
    // suppression can name.  As the window runs, the snapshot runs go without leak detection.
    run.extraEnv = {"ASAN_OPTIONS=abort_on_error=0:detect_leaks=0"};
    run.timeoutSeconds = quorlyn_e2e::kStepTimeoutSeconds;
    return quorlyn_test::runProcess(argv, run);
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

// --- The viewer's picture, drawn without a window ---------------------------------------------

struct SameState {
    const char* label;
    std::vector<std::string> keys;    // typed into the viewer's window
    std::vector<std::string> options; // the snapshot's options for the state they reach
};

class SnapshotOfTheViewersState : public testing::TestWithParam<SameState> {};

TEST_P(SnapshotOfTheViewersState, EqualsTheViewersWindow) {
    ViewerSession viewer(kSamplePair);
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();
    const Picture first = viewer.firstPicture();
    std::string failure;
    const Picture window =
        GetParam().keys.empty() ? first : viewer.pictureAfterKeys(GetParam().keys, &failure);
    ASSERT_FALSE(window.empty()) << failure;
    viewer.close();
    ScratchDirectory dir;

    const ProcessResult run = snapshot(kSamplePair, dir.file("state.png"), GetParam().options);

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(picturesMatch(readPng(dir.file("state.png"), 3), window, quorlyn_window::kAlike,
                              "snapshot"));
}

INSTANTIATE_TEST_SUITE_P(
    Snapshot, SnapshotOfTheViewersState,
    testing::Values(SameState{"Start", {}, {}},
                    // Two turns about x, one about y, 0.5 + 2 x 0.1 blending, two slices
                    // clipped and the threshold one above its start, 23.
                    SameState{"TurnedClippedBlended",
                              {"w", "w", "q", "b", "b", "o", "o", "plus"},
                              {"--rotate-x", "10", "--rotate-y", "5", "--blend", "0.7", "--clip",
                               "2", "--threshold", "24"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The same reports of both imports, matrix echo, version line and shader logs; the viewer
// prints the blending factor only after a key, and the snapshot only when it is given.
TEST(Snapshot, PrintsTheViewersConsole) {
    ViewerSession viewer(kSamplePair);
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();
    ASSERT_FALSE(viewer.firstPicture().empty());
    const std::string viewerConsole = viewer.out();
    viewer.close();
    ScratchDirectory dir;

    const ProcessResult plain = snapshot(kSamplePair, dir.file("plain.png"));
    const ProcessResult blended = snapshot(kSamplePair, dir.file("blended.png"), {"--blend", "1"});

    EXPECT_EQ(plain.out, viewerConsole);
    EXPECT_EQ(blended.out, viewerConsole + "blender: 1\n");
}

// --- Without a display ------------------------------------------------------------------------

TEST(Snapshot, TurntableWritesEachNumberedPictureAndEachDiffers) {
    ScratchDirectory dir;

    const ProcessResult run = snapshot(kSamplePair, dir.file("turn.png"),
                                       {"--turntable", "4", "--width", "96", "--height", "80"});

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_FALSE(exists(dir.file("turn.png"))) << "only the numbered pictures";
    EXPECT_FALSE(exists(dir.file("turn_004.png")));
    std::vector<Picture> pictures;
    for (const char* name : {"turn_000.png", "turn_001.png", "turn_002.png", "turn_003.png"}) {
        pictures.push_back(readPng(dir.file(name), 3));
        ASSERT_EQ(pictures.back().width, 96) << name;
        ASSERT_EQ(pictures.back().height, 80) << name;
        EXPECT_TRUE(quorlyn_window::showsSomething(pictures.back())) << name;
    }
    for (size_t a = 0; a < pictures.size(); ++a) {
        for (size_t b = a + 1; b < pictures.size(); ++b) {
            EXPECT_GT(quorlyn_picture::compare(pictures[a], pictures[b]).largest, 32)
                << "pictures " << a << " and " << b;
        }
    }
}

TEST(Snapshot, ZoomScalesThePictureAboutItsCentre) {
    ScratchDirectory dir;
    const std::vector<std::string> size = {"--width", "120", "--height", "120"};
    std::vector<std::string> zoomed = size;
    zoomed.insert(zoomed.end(), {"--zoom", "2"});

    ASSERT_EQ(snapshot(kSamplePair, dir.file("whole.png"), size).exitStatus, 0);
    ASSERT_EQ(snapshot(kSamplePair, dir.file("zoomed.png"), zoomed).exitStatus, 0);

    const quorlyn_picture::LitExtent whole =
        quorlyn_picture::litExtent(readPng(dir.file("whole.png"), 3), quorlyn_window::kDrawnLevel);
    const quorlyn_picture::LitExtent zoomedIn =
        quorlyn_picture::litExtent(readPng(dir.file("zoomed.png"), 3), quorlyn_window::kDrawnLevel);
    ASSERT_FALSE(whole.empty());
    // Each lit edge moves twice as far from the centre, 60, or leaves the picture; the rays'
    // quantized ends and the zoomed picture's coarser samples allow two pixels.
    const auto zoomedEdge = [](int edge) { return std::clamp(60 + 2 * (edge - 60), 0, 120); };
    EXPECT_NEAR(zoomedIn.x0, zoomedEdge(whole.x0), 2);
    EXPECT_NEAR(zoomedIn.x1, zoomedEdge(whole.x1), 2);
    EXPECT_NEAR(zoomedIn.y0, zoomedEdge(whole.y0), 2);
    EXPECT_NEAR(zoomedIn.y1, zoomedEdge(whole.y1), 2);
}

// --- Colours that follow the Modality ---------------------------------------------------------

// 48 samples a side: a ball of value 500 in the middle and a slab of 1000 along the left face,
// a little smaller than the ball, so that equalization puts the ball a little above the
// middle of the levels: red in hot iron.
std::string ballBesideASlab(const ScratchDirectory& dir, const std::string& name,
                            const std::string& modality) {
    const int n = 48;
    std::vector<uint16_t> samples;
    for (int z = 0; z < n; ++z) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const double dx = x + 0.5 - 24, dy = y + 0.5 - 24, dz = z + 0.5 - 24;
                const bool ball = dx * dx + dy * dy + dz * dz <= 12 * 12;
                samples.push_back(x < 3 ? 1000 : ball ? 500 : 0);
            }
        }
    }
    DicomFixture f;
    f.columns = f.rows = n;
    f.frames = n;
    f.modality = modality;
    f.pixelBytes = quorlyn_fixture::littleEndianWords(samples);
    const std::string path = dir.file(name);
    EXPECT_TRUE(quorlyn_fixture::writeDicom(path, f));
    return path;
}

struct Rgb {
    int red, green, blue;
};

// The middle pixel of the floating volume alone, in the colours given or its own.
Rgb floatingMiddle(const std::vector<std::string>& colours) {
    ScratchDirectory dir;
    const std::string matrix = dir.file("identity.txt");
    std::ofstream(matrix) << "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    const std::vector<std::string> files = {ballBesideASlab(dir, "mr.dcm", "MR"),
                                            ballBesideASlab(dir, "pet.dcm", "PT"), matrix};
    std::vector<std::string> options = {"--width", "96", "--height", "96", "--blend", "1"};
    options.insert(options.end(), colours.begin(), colours.end());

    const ProcessResult run = snapshot(files, dir.file("pet.png"), options);

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const Picture picture = readPng(dir.file("pet.png"), 3);
    if (picture.empty()) {
        return {-1, -1, -1};
    }
    const uint8_t* p = picture.pixel(48, 48);
    return {p[0], p[1], p[2]};
}

TEST(Snapshot, PetVolumeIsDrawnInHotIron) {
    const Rgb hot = floatingMiddle({});

    EXPECT_GT(hot.red, 64);
    EXPECT_LT(hot.green, hot.red / 4) << "hot iron turns yellow only over the upper levels";
    EXPECT_LT(hot.blue, hot.red / 8) << "hot iron turns white only over the top quarter";
}

TEST(Snapshot, GreyNamedForAPetVolumeDrawsItGrey) {
    const Rgb grey = floatingMiddle({"--float-colors", "grey"});

    EXPECT_GT(grey.red, 64);
    EXPECT_EQ(grey.green, grey.red);
    EXPECT_EQ(grey.blue, grey.red);
}

// --- Volumes placed by an ITK transform file --------------------------------------------------

// The bundled pair on different grids opens as the README shows it: the transform named, the
// matrix it gives echoed, no warning (the transform is not the identity) and a picture.
TEST(Snapshot, BundledPairOnDifferentGridsIsPlacedByItsTransformFile) {
    ScratchDirectory dir;
    const std::string picture = dir.file("pair.png");

    const ProcessResult result =
        snapshot({kSamples + "phantom_axial.dcm", kSamples + "phantom_sagittal.dcm",
                  kSamples + "phantom_sagittal.tfm"},
                 picture);

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("ITK transform: Euler3DTransform_double_3_3\nCo-register matrix\n"),
              std::string::npos)
        << result.out;
    EXPECT_FALSE(readPng(picture, 3).empty());
}

// The bundled pair's registration in the other formats that carry it: ITK's binary file, as
// ANTs saves its registrations, elastix's transform parameter file (alone, in TOML, and as the
// second of two stages), and a DICOM Spatial Registration object, as fusion systems and archives
// keep one. Each names what it read, then echoes the same matrix and draws the same picture as the
// text transform file.
struct OtherFormat {
    const char* name;
    const char* file;
    std::string line; // in place of the text file's "ITK transform: " line
};

void PrintTo(const OtherFormat& format, std::ostream* os) {
    *os << format.name;
}

class RegistrationFormat : public testing::TestWithParam<OtherFormat> {};

TEST_P(RegistrationFormat, DrawsWhatTheTextTransformFileDraws) {
    ScratchDirectory dir;
    const std::string volumes[] = {kSamples + "phantom_axial.dcm",
                                   kSamples + "phantom_sagittal.dcm"};
    const std::string textLine = "ITK transform: Euler3DTransform_double_3_3\n";

    const ProcessResult text =
        snapshot({volumes[0], volumes[1], kSamples + "phantom_sagittal.tfm"}, dir.file("text.png"));
    const ProcessResult other =
        snapshot({volumes[0], volumes[1], kSamples + GetParam().file}, dir.file("other.png"));

    EXPECT_EQ(other.exitStatus, 0) << other.err;
    EXPECT_EQ(other.err, "");
    std::string expected = text.out;
    const size_t line = expected.find(textLine);
    ASSERT_NE(line, std::string::npos) << text.out;
    expected.replace(line, textLine.size(), GetParam().line + "\n");
    EXPECT_EQ(other.out, expected);
    EXPECT_TRUE(picturesMatch(readPng(dir.file("other.png"), 3), readPng(dir.file("text.png"), 3),
                              quorlyn_picture::Tolerance(), GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(
    Snapshot, RegistrationFormat,
    testing::Values(
        OtherFormat{"ItkBinary", "phantom_sagittal.mat",
                    "ITK transform: Euler3DTransform_double_3_3"},
        OtherFormat{"ItkHdf5", "phantom_sagittal.h5", "ITK transform: Euler3DTransform_double_3_3"},
        OtherFormat{"Elastix", "phantom_sagittal_elastix.txt", "elastix transform: EulerTransform"},
        OtherFormat{"ElastixToml", "phantom_sagittal_elastix.toml",
                    "elastix transform: EulerTransform"},
        OtherFormat{"ElastixInTwoStages", "phantom_sagittal_elastix_stage1.txt",
                    "elastix transform: EulerTransform after TranslationTransform of " + kSamples +
                        "phantom_sagittal_elastix_stage0.txt"},
        OtherFormat{"DicomSpatialRegistration", "phantom_registration.dcm",
                    "DICOM spatial registration: reference RIGID, floating RIGID"}),
    [](const testing::TestParamInfo<OtherFormat>& info) { return std::string(info.param.name); });

// --- Refusals ---------------------------------------------------------------------------------

struct Refusal {
    const char* label;
    std::vector<std::string> options;
    const char* line; // on standard error, after "quorlyn-snapshot: "
};

class SnapshotRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(SnapshotRefusal, SaysWhyInOneLineWritesNothingAndEndsWithStatusOne) {
    ScratchDirectory dir;
    const std::string picture = dir.file("out.png");

    const ProcessResult run = snapshot(kSamplePair, picture, GetParam().options);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, std::string("quorlyn-snapshot: ") + GetParam().line + "\n");
    EXPECT_FALSE(exists(picture));
}

const std::string kNoFolder = "/nonexistent-folder/out.png";

INSTANTIATE_TEST_SUITE_P(
    Snapshot, SnapshotRefusal,
    testing::Values(
        Refusal{"WidthZero", {"--width", "0"}, "--width: 0 lies outside 1 .. 4096"},
        Refusal{"WidthTooLarge", {"--width", "5000"}, "--width: 5000 lies outside 1 .. 4096"},
        Refusal{"WidthNotANumber", {"--width", "wide"}, "--width: wide is not a whole number"},
        Refusal{"HeightFraction", {"--height", "2.5"}, "--height: 2.5 is not a whole number"},
        Refusal{"HeightWithAPoint", {"--height", "600.0"}, "--height: 600.0 is not a whole number"},
        Refusal{"RotationNotANumber", {"--rotate-x", "ten"}, "--rotate-x: ten is not a number"},
        Refusal{"RotationNan", {"--rotate-y", "nan"}, "--rotate-y: nan is not a number"},
        Refusal{"RotationInfinite", {"--rotate-z", "1e400"}, "--rotate-z: 1e400 is not a number"},
        Refusal{"ClipNegative", {"--clip", "-1"}, "--clip: -1 lies outside 0 .. 2147483647"},
        Refusal{"ClipBeyondTheVolume",
                {"--clip", "65"},
                "--clip 65 lies beyond the reference volume's 64 samples along x"},
        Refusal{"ThresholdNegative",
                {"--threshold", "-3"},
                "--threshold: -3 lies outside 0 .. 2147483647"},
        Refusal{"ThresholdAboveTheVolume",
                {"--threshold", "100000"},
                "--threshold 100000 lies above the reference volume's largest value 1199"},
        Refusal{"BlendAboveOne", {"--blend", "1.5"}, "--blend: 1.5 lies outside 0 .. 1"},
        Refusal{"BlendNotANumber", {"--blend", "half"}, "--blend: half is not a number"},
        Refusal{"ZoomBelowItsBound", {"--zoom", "0.1"}, "--zoom: 0.1 lies outside 0.25 .. 8"},
        Refusal{"ZoomAboveItsBound", {"--zoom", "9"}, "--zoom: 9 lies outside 0.25 .. 8"},
        Refusal{"TurntableZero", {"--turntable", "0"}, "--turntable: 0 lies outside 1 .. 360"},
        Refusal{
            "TurntableTooMany", {"--turntable", "361"}, "--turntable: 361 lies outside 1 .. 360"},
        Refusal{"UnknownColours",
                {"--float-colors", "jet"},
                "--float-colors: unknown colour map 'jet' (one of grey, tint, hot, rainbow)"},
        Refusal{"ValueMissing", {"--zoom"}, "--zoom: 1 required FLOAT:0.25 .. 8 missing"},
        Refusal{"UnknownOption", {"--fast"}, "The following argument was not expected: --fast"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Snapshot, PictureThatIsNoPngIsRefused) {
    ScratchDirectory dir;
    const std::string picture = dir.file("out.jpg");

    const ProcessResult run = snapshot(kSamplePair, picture);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
              "quorlyn-snapshot: output: the picture's name must end in .png: " + picture + "\n");
    EXPECT_FALSE(exists(picture));
}

std::string fourTimes(const std::string& line) {
    return line + line + line + line;
}

// Without its shader programs the picture would show nothing of the volumes: the snapshot names
// the program it could not build instead of writing a blank picture.
TEST(Snapshot, ProgramThatCannotBeBuiltIsNamedAndNoPictureWritten) {
    const std::string colourFiles = "./shaders/position_is_color.vert and "
                                    "./shaders/position_is_color.frag";
    const std::string raytraceFiles = "./shaders/raytrace.vert and "
                                      "./shaders/castregister_with_planar_clipping.frag";
    const auto refusal = [](const std::string& files) {
        return "quorlyn-snapshot: cannot build the shader program of " + files +
               " (run it from the project root, where ./shaders/ holds them)\n";
    };
    ScratchDirectory noShaders;
    ScratchDirectory brokenShader;
    std::filesystem::copy(std::string(QUORLYN_SOURCE_DIR) + "/shaders",
                          brokenShader.file("shaders"));
    std::ofstream(brokenShader.file("shaders/castregister_with_planar_clipping.frag"))
        << "#version 130\nvoid main() { not glsl }\n";
    const struct {
        const ScratchDirectory& workingDir;
        std::string err;
    } cases[] = {{noShaders, fourTimes("Shader not found!\n") + refusal(colourFiles)},
                 {brokenShader, refusal(raytraceFiles)}};
    for (const auto& c : cases) {
        const std::string picture = c.workingDir.file("out.png");

        const ProcessResult run = snapshot(kSamplePair, picture, {}, c.workingDir.path());

        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(exists(picture));
    }
}

// The picture's path can only fail once the picture is drawn.
TEST(Snapshot, UnwritablePictureIsNamed) {
    const ProcessResult run = snapshot(kSamplePair, kNoFolder);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "quorlyn-snapshot: cannot write " + kNoFolder + "\n");
}

TEST(Snapshot, MissingArgumentsAreNamed) {
    const ProcessResult run = quorlyn_test::runProcess({QUORLYN_SNAPSHOT, "a.dcm", "b.dcm"});

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "quorlyn-snapshot: registeredMatrix is required\n");
}

// The viewer's console line for a volume that cannot be imported, and the snapshot's own line.
TEST(Snapshot, VolumeThatCannotBeImportedIsNamed) {
    ScratchDirectory dir;
    const std::string missing = dir.file("missing.dcm");

    const ProcessResult run =
        snapshot({kSamplePair[0], missing, kSamplePair[2]}, dir.file("out.png"));

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find(missing + " Cannot be imported!\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("quorlyn-snapshot: " + missing + " cannot be imported\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(exists(dir.file("out.png")));
}

TEST(Snapshot, HelpListsEveryOptionAndEndsWithStatusZero) {
    const ProcessResult run = quorlyn_test::runProcess({QUORLYN_SNAPSHOT, "--help"});

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    for (const char* option :
         {"--width", "--height", "--rotate-x", "--rotate-y", "--rotate-z", "--clip", "--threshold",
          "--blend", "--zoom", "--turntable", "--float-colors", "--help"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

} // namespace
