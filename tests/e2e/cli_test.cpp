/*
 * Runs the viewer as a separate process and checks its exit status, standard output and standard
 * error up to the point where a window would open. The cases follow the order of the program's
 * start: argument count, import of the reference, import of the floating volume, then the matrix
 * or transform file. Each uses a run that ends early, so none needs a display. Input files are
 * either samples from the source tree or are written into a scratch directory just before the run.
 */
#include "run_process.h"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "dicom_fixture.h"
#include "import_report.h"
#include "spatial_registration_fixture.h"

using quorlyn_e2e::importReport;
using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_test::ProcessOptions;
using quorlyn_test::ProcessResult;
using quorlyn_test::runProcess;
using quorlyn_test::splitLines;

namespace {

// The program prints its own argv[0], which runProcess receives as QUORLYN_EXECUTABLE, so the same
// macro belongs in the expected text.
const char* const kUsage =
    "Usage: \n" QUORLYN_EXECUTABLE " inputVolume1  inputVolume2 registeredMatrix\n"
    "Each volume is one DICOM file that holds it whole or a folder of its slices;\n"
    "FOLDER@SERIES takes the series of that Series Number or Series Instance UID from a folder "
    "of several.\n";

// The three paths below are built from this string, so it must stay above them: globals of one
// source file are initialised from top to bottom.
const std::string kSamples = std::string(QUORLYN_SOURCE_DIR) + "/data/samples/";
const std::string kReference = kSamples + "enhanced_mr_64x64x6.dcm";
const std::string kFloating = kSamples + "emri_small.dcm";
const std::string kMatrix = kSamples + "matrix.txt";

class TooFewArguments : public ::testing::TestWithParam<std::vector<std::string>> {};

// The count is checked before any path is opened, so the names given need not exist.
TEST_P(TooFewArguments, PrintUsageOnStandardErrorAndExitWithOne) {
    std::vector<std::string> argv = {QUORLYN_EXECUTABLE};
    argv.insert(argv.end(), GetParam().begin(), GetParam().end());
    const auto result = runProcess(argv);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, kUsage);
    EXPECT_EQ(result.out, "");
}

// None, one and two arguments: with the program's name that makes an argc of 1, 2 and 3, all under
// the 4 required.
INSTANTIATE_TEST_SUITE_P(Cli, TooFewArguments,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"ref.dcm"},
                                           std::vector<std::string>{"ref.dcm", "float.dcm"}));

// Puts the program's path in front, so that tests list only the arguments a user would type.
ProcessResult runViewer(const std::vector<std::string>& arguments,
                        const ProcessOptions& options = ProcessOptions()) {
    std::vector<std::string> argv = {QUORLYN_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, options);
}

// A run that gets past both imports opens the window (window_test).  The two matrix failures
// end the run with status 0 after both imports and before the window toolkit starts: without
// a display, the toolkit would end the run with its own message and status 1.
ProcessOptions withoutDisplay() {
    ProcessOptions options;
    options.unsetEnv = {"DISPLAY"};
    return options;
}

TEST(ConsolePhase, EndsWhenTheMatrixFileIsMissing) {
    // The directory starts without a matrix.txt, so the path is well formed but leads to no file.
    ScratchDirectory dir;
    const ProcessResult result =
        runViewer({kReference, kFloating, dir.file("matrix.txt")}, withoutDisplay());
    EXPECT_EQ(result.exitStatus, 0);
    // Both import reports must appear in this order, which shows that the matrix is read only
    // after both volumes.
    EXPECT_EQ(result.out, importReport(kReference) + importReport(kFloating));
    EXPECT_EQ(result.err, "Matrix not found!\n");
}

TEST(ConsolePhase, EndsWhenTheMatrixCannotBeInverted) {
    ScratchDirectory dir;
    const std::string singular = dir.file("singular.txt");
    // The second row is twice the first, so the determinant is 0. The temporary stream closes at
    // the end of the statement, which puts the text on disk before the viewer starts.
    std::ofstream(singular) << "1 2 3 4\n2 4 6 8\n0 1 0 1\n1 0 0 1\n";
    const ProcessResult result = runViewer({kReference, kFloating, singular}, withoutDisplay());
    EXPECT_EQ(result.exitStatus, 0);
    // The matrix is echoed before the inversion is tried, so it appears on standard output
    // although the run then fails.
    EXPECT_EQ(result.out, importReport(kReference) + importReport(kFloating) +
                              "Co-register matrix\n1 2 3 4 \n2 4 6 8 \n0 1 0 1 \n1 0 0 1 \n");
    EXPECT_EQ(result.err, "Registration matrix is not invertible!\n");
}

// A refused transform file ends the run as a missing matrix file does: no window, status 0.
TEST(ConsolePhase, EndsWhenTheTransformFileIsRefused) {
    ScratchDirectory dir;
    const std::string transform = dir.file("deformable.tfm");
    // A well-formed header with a non-linear transform type, so that the refusal is about the type
    // and not the syntax.
    std::ofstream(transform) << "#Insight Transform File V1.0\n#Transform 0\n"
                                "Transform: BSplineTransform_double_3_3\nParameters: 0\n"
                                "FixedParameters: 0\n";
    const ProcessResult result = runViewer({kReference, kFloating, transform}, withoutDisplay());
    EXPECT_EQ(result.exitStatus, 0);
    // No matrix is echoed here: the refusal comes before there is one to print.
    EXPECT_EQ(result.out, importReport(kReference) + importReport(kFloating));
    EXPECT_EQ(result.err, "Transform file " + transform +
                              ": BSplineTransform_double_3_3 is not a linear transform, which "
                              "is all the viewer draws\n");
}

// A Spatial Registration object that relates the reference's frame to no frame of the floating
// volume ends the run as a refused transform file does.
TEST(ConsolePhase, EndsWhenTheRegistrationObjectDoesNotRelateTheVolumes) {
    ScratchDirectory dir;
    const std::string registration = dir.file("registration.dcm");
    // Both identifiers must equal those stored in the two sample volumes; replacing a sample means
    // updating them here, since the expected message quotes them.
    const std::string referenceFrame = "1.3.12.2.1107.5.2.50.175689.1.20181022082758308.0.0.0";
    const std::string floatingFrame =
        "1.2.826.0.1.3680043.2.1143.7671044842464184335443239547790660582";
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    quorlyn_fixture::SpatialRegistrationFixture object;
    object.frameOfReferenceUid = referenceFrame;
    // The one registered frame is neither volume's own. Its matrix is a plain identity, so that
    // only the frame can be the cause of the refusal.
    object.frames = {
        {"1.2.826.0.1.3680043.9.7539.6.2", {{quorlyn_fixture::matrixText(identity), "RIGID"}}}};
    // Without the object on disk the run would fail for another reason, so the test stops here.
    ASSERT_TRUE(quorlyn_fixture::writeSpatialRegistration(registration, object));

    const ProcessResult result = runViewer({kReference, kFloating, registration}, withoutDisplay());

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, importReport(kReference) + importReport(kFloating));
    EXPECT_EQ(result.err, "Registration file " + registration +
                              ": it does not register the floating volume's Frame of Reference " +
                              floatingFrame + " (it registers 1.2.826.0.1.3680043.9.7539.6.2 to " +
                              referenceFrame + ")\n");
}

TEST(ConsolePhase, StopsAtAReferenceThatCannotBeImported) {
    ScratchDirectory dir;
    const std::string missing = dir.file("reference.dcm");
    // Were the floating volume touched, its own "does not exist" line would follow.
    const ProcessResult result = runViewer({missing, dir.file("floating.dcm"), kMatrix});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, missing + " Cannot be imported!\n");
    EXPECT_EQ(result.err, missing + " does not exist on the system\n");
}

TEST(ConsolePhase, NamesTheFloatingVolumeWhenItCannotBeImported) {
    ScratchDirectory dir;
    const std::string missing = dir.file("floating.dcm");
    // The reference is a good sample, so its full report comes first and only the floating path is
    // named as failed.
    const ProcessResult result = runViewer({kReference, missing, kMatrix});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, importReport(kReference) + missing + " Cannot be imported!\n");
    EXPECT_EQ(result.err, missing + " does not exist on the system\n");
}

// Bad reference volumes: each ends the run cleanly with status 0 and at most one line on
// standard error; a crash or a sanitizer report fails the case.
struct BadInput {
    // Serves as the suffix of the test's name too, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Called inside the test with its own scratch directory; returns the path to hand to the
    // viewer, whether or not it wrote a file.
    std::function<std::string(const ScratchDirectory&)> write;
    std::vector<std::string> extraEnv;
};

// GoogleTest finds this by its name and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const BadInput& b, std::ostream* os) {
    *os << b.name;
}

std::function<std::string(const ScratchDirectory&)> bytes(std::string content) {
    // The content is captured by value because the function runs long after the argument of
    // bytes() is gone.
    return [content](const ScratchDirectory& dir) {
        std::ofstream(dir.file("bad.dcm"), std::ios::binary) << content;
        return dir.file("bad.dcm");
    };
}

// The bytes look random but are the same on each run, so a failure can be repeated: the first
// three are 17, 148 and 28.
std::string noise(size_t count) {
    std::string text(count, '\0');
    for (size_t i = 0; i < count; ++i)
        text[i] = static_cast<char>((i * 131 + 17) % 251);
    return text;
}

std::function<std::string(const ScratchDirectory&)>
fixture(std::function<void(DicomFixture&)> change) {
    return [change](const ScratchDirectory& dir) {
        DicomFixture f;
        f.columns = 16;
        f.rows = 16;
        f.frames = 4;
        // 16 x 16 pixels in 4 frames at 2 bytes each make 2048 bytes, a consistent image before
        // the change spoils one aspect of it.
        f.pixelBytes.assign(16 * 16 * 4 * 2, 0x11);
        // Applied after the defaults are set, so that a case can override any of them, the pixel
        // buffer included.
        change(f);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return a path.
        EXPECT_TRUE(quorlyn_fixture::writeDicom(dir.file("bad.dcm"), f));
        return dir.file("bad.dcm");
    };
}

// For files that are already on the machine; the scratch directory is ignored.
std::function<std::string(const ScratchDirectory&)> existing(std::string path) {
    return [path](const ScratchDirectory&) { return path; };
}

// Must stay above kBadInputs, whose initialiser reads it.
const std::string kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

const BadInput kBadInputs[] = {
    {"MissingPath", [](const ScratchDirectory& dir) { return dir.file("absent.dcm"); }, {}},
    {"Directory", [](const ScratchDirectory& dir) { return dir.path(); }, {}},
    {"EmptyFile", bytes(""), {}},
    {"RandomBytes", bytes(noise(4096)), {}},
    {"CutInsidePixelData", fixture([](DicomFixture& f) { f.cutBytes = 700; }), {}},
    {"NoPixelData", fixture([](DicomFixture& f) { f.withPixelData = false; }), {}},
    {"Unsigned64",
     fixture([](DicomFixture& f) {
         f.bitsAllocated = 64;
         f.bitsStored = 32;
         // The high bit is one less than the bits stored, so the header agrees with itself and
         // only the sample width is unusual.
         f.highBit = 31;
     }),
     {}},
    {"ColourImage",
     fixture([](DicomFixture& f) {
         f.samplesPerPixel = 3;
         f.photometric = "RGB";
         f.bitsAllocated = f.bitsStored = 8;
         f.highBit = 7;
         // Three one-byte samples per pixel need 3072 bytes, so the buffer grows by 1024 to match
         // the header.
         f.pixelBytes.resize(16 * 16 * 4 * 3);
     }),
     {}},
    {"NotAnImage", existing(kPydicomFiles + "test-SR.dcm"), {}},
    {"InvalidResourcesPath", existing(kReference), {"GDCM_RESOURCES_PATH=/nonexistent/gdcm"}},
};

class BadReference : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadReference, EndsTheRunWithOneLineAndStatusZero) {
    ScratchDirectory dir;
    const std::string path = GetParam().write(dir);
    ProcessOptions options;
    // Most cases leave this empty; the last one spoils the environment instead of the file, with a
    // reference that is otherwise good.
    options.extraEnv = GetParam().extraEnv;
    const ProcessResult result = runViewer({path, kFloating, kMatrix}, options);
    // A crash ends the process by a signal, so this is checked apart from the exit status.
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_LE(splitLines(result.err).size(), 1u) << result.err;
    const std::string last = path + " Cannot be imported!\n";
    // Must hold before the substr below: with shorter output the unsigned subtraction would wrap
    // round and substr would throw.
    ASSERT_GE(result.out.size(), last.size());
    // Only the end is compared, which leaves room for whatever the import printed before it
    // failed.
    EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last);
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadReference, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
