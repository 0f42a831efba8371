// The window grab that the demo runs where no one can look: the viewer on the bundled samples,
// its first finished frame saved as PNG and its window closed, and the grab's refusals.

#include "viewer_session.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom_fixture.h"
#include "picture_check.h"

using quorlyn_e2e::ViewerSession;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_test::ProcessOptions;
using quorlyn_test::ProcessResult;

namespace {

// The initializer registers the environment before main() runs, and GoogleTest takes ownership of
// it. The variable exists only to make that call happen.
[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new quorlyn_e2e::PrivateDisplay);

// Runs the grab to its end and returns its status and output, with the step time-out as its limit.
ProcessResult grab(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {QUORLYN_WINDOW_GRAB};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.timeoutSeconds = quorlyn_e2e::kStepTimeoutSeconds;
    return quorlyn_test::runProcess(argv, options);
}

TEST(WindowGrab, SavesTheViewersFirstFinishedFrameAndClosesItsWindow) {
    const std::string samples = std::string(QUORLYN_SOURCE_DIR) + "/data/samples/";
    ViewerSession viewer({samples + "enhanced_mr_64x64x6.dcm", samples + "enhanced_mr_64x64x6.dcm",
                          samples + "matrix.txt"});
    ScratchDirectory dir;
    const std::string path = dir.file("first-frame.png");

    // The test does not wait for the window first: the grab gets only the process id and has to
    // find the window and its finished frame itself.
    const ProcessResult grabbed = grab({std::to_string(viewer.pid()), path, "--close"});
    // finish() sends no close request, unlike close(), so a viewer that ends with status 0 here
    // was closed by the grab's --close.
    const ProcessResult& viewed = viewer.finish();

    EXPECT_EQ(grabbed.exitStatus, 0) << grabbed.err;
    EXPECT_EQ(grabbed.err, "");
    EXPECT_EQ(viewed.exitStatus, 0) << "the viewer ends when its window is closed";
    const quorlyn_picture::Picture saved = quorlyn_test::readPng(path, 3);
    EXPECT_EQ(saved.width, 600);
    EXPECT_EQ(saved.height, 600);
    // The size alone would also fit an all-black picture.
    EXPECT_TRUE(quorlyn_window::showsSomething(saved));
}

struct Refusal {
    const char* label;
    std::vector<std::string> arguments;
    const char* message;
};

// GoogleTest finds this overload through the parameter's namespace and prints the label in place
// of the struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.label;
}

class WindowGrabRefusal : public testing::TestWithParam<Refusal> {};

// The whole of stderr is compared, so one extra line fails the case. For "12a" it has to be
// "quorlyn_window_grab: not a process id: 12a" and a newline.
TEST_P(WindowGrabRefusal, SaysWhyInOneLineAndEndsWithStatusOne) {
    const ProcessResult result = grab(GetParam().arguments);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, std::string("quorlyn_window_grab: ") + GetParam().message + "\n");
}

const char* const kUsage = "usage: quorlyn_window_grab <viewer pid> <picture.png> [--close]";

// The labels become part of the test names, so they have to be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    WindowGrab, WindowGrabRefusal,
    testing::Values(
        Refusal{"NoArguments", {}, kUsage}, Refusal{"NoPicture", {"123"}, kUsage},
        Refusal{"UnknownOption", {"123", "a.png", "--keep"}, kUsage},
        Refusal{"NotAProcessId", {"12a", "a.png"}, "not a process id: 12a"},
        Refusal{"NegativeProcessId", {"-5", "a.png"}, "not a process id: -5"},
        // Beyond the largest process id: no such process runs.
        Refusal{"NoSuchProcess", {"2147483647", "a.png"}, "the viewer's window did not appear"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
