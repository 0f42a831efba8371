// The viewer's --float-colors: taken after the three files, every other extra argument still
// handed to the window toolkit, and a bad name refused before anything is imported.

#include "viewer_session.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom_fixture.h"
#include "picture_check.h"

using quorlyn_e2e::ViewerSession;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_picture::Picture;
using quorlyn_test::ProcessOptions;
using quorlyn_test::ProcessResult;

namespace {

[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new quorlyn_e2e::PrivateDisplay);

const std::string kSamples = std::string(QUORLYN_SOURCE_DIR) + "/data/samples/";

std::vector<std::string> samplePairAnd(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {kSamples + "enhanced_mr_64x64x6.dcm",
                                          kSamples + "enhanced_mr_64x64x6.dcm",
                                          kSamples + "matrix.txt"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

ProcessResult runViewer(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {QUORLYN_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingDir = QUORLYN_SOURCE_DIR;
    options.timeoutSeconds = quorlyn_e2e::kStepTimeoutSeconds;
    return quorlyn_test::runProcess(argv, options);
}

bool everyPixelGrey(const Picture& picture) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.pixel(x, y);
            if (p[0] != p[1] || p[1] != p[2]) {
                return false;
            }
        }
    }
    return true;
}

// The floating copy of the sample pair, tinted by default, shows grey; the snapshot with the
// same option draws the same picture.
TEST(ViewerFloatColours, GreyDrawsTheFloatingVolumeGreyAmongTheToolkitsArguments) {
    ViewerSession viewer(samplePairAnd({"-gldebug", "--float-colors", "grey"}));
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();
    const Picture window = viewer.firstPicture();
    viewer.close();
    ASSERT_FALSE(window.empty());
    ScratchDirectory dir;
    std::vector<std::string> snapshot = {QUORLYN_SNAPSHOT};
    const std::vector<std::string> arguments =
        samplePairAnd({dir.file("grey.png"), "--float-colors", "grey"});
    snapshot.insert(snapshot.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingDir = QUORLYN_SOURCE_DIR;
    options.unsetEnv = {"DISPLAY"};
    // As in snapshot_test: the driver that EGL unloads leaves allocations no one can name.
    options.extraEnv = {"ASAN_OPTIONS=abort_on_error=0:detect_leaks=0"};
    ASSERT_EQ(quorlyn_test::runProcess(snapshot, options).exitStatus, 0);

    EXPECT_TRUE(quorlyn_window::showsSomething(window));
    EXPECT_TRUE(everyPixelGrey(window)) << quorlyn_test::savePicture(window, "window");
    EXPECT_TRUE(quorlyn_test::picturesMatch(quorlyn_test::readPng(dir.file("grey.png"), 3), window,
                                            quorlyn_window::kAlike, "grey"));
}

// The toolkit receives the display named after the option, which does not exist: its own
// complaint proves that the argument reached it, after both imports.
TEST(ViewerFloatColours, ArgumentsAfterTheOptionReachTheToolkit) {
    const ProcessResult run =
        runViewer(samplePairAnd({"--float-colors", "hot", "-display", ":99999"}));

    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.err.find("failed to open display ':99999'"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Co-register matrix"), std::string::npos) << run.out;
}

struct BadName {
    const char* label;
    std::vector<std::string> extra;
    const char* line;
};

class ViewerFloatColoursRefusal : public testing::TestWithParam<BadName> {};

TEST_P(ViewerFloatColoursRefusal, SaysWhyInOneLineBeforeAnyImport) {
    const ProcessResult run = runViewer(samplePairAnd(GetParam().extra));

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, std::string(GetParam().line) + "\n");
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    ViewerFloatColours, ViewerFloatColoursRefusal,
    testing::Values(BadName{"UnknownName",
                            {"--float-colors", "jet"},
                            "--float-colors: unknown colour map 'jet' (one of grey, tint, hot, "
                            "rainbow)"},
                    BadName{"NameMissing",
                            {"--float-colors"},
                            "--float-colors needs a colour map (one of grey, tint, hot, rainbow)"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
