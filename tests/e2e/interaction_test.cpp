// The viewer in its window under the hand: a drag of the mouse turns the picture and leaves
// the full frame of the state it reached, the same picture as the keys give for the same
// angles; the wheel zooms and comes back to the same picture; a key held down ends in the
// picture of as many single presses as it printed lines.
// Between the motion and the full frame the viewer pauses, idle, with a fast frame on screen:
// ViewerSession::settledPicture waits out that pause.

#include "viewer_session.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "picture_check.h"

using quorlyn_e2e::Picture;
using quorlyn_e2e::ViewerSession;
using quorlyn_test::picturesMatch;
using quorlyn_test::savePicture;

namespace {

[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new quorlyn_e2e::PrivateDisplay);

const std::string kSamples = std::string(QUORLYN_SOURCE_DIR) + "/data/samples/";

// The bundled phantom pair, the floating copy moved by the registration: a turn of either
// axis changes the picture.
class Interaction : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string phantom = kSamples + "enhanced_mr_64x64x6.dcm";
        viewer_ = std::make_unique<ViewerSession>(
            std::vector<std::string>{phantom, phantom, kSamples + "matrix.txt"});
        ASSERT_TRUE(viewer_->waitForWindow()) << viewer_->err();
        first_ = viewer_->firstPicture();
        ASSERT_FALSE(first_.empty()) << "no first picture";
    }

    void TearDown() override {
        if (HasFailure() && viewer_ != nullptr) {
            std::cerr << "last picture: " << savePicture(viewer_->capture(), "last") << "\n";
        }
    }

    Picture afterKeys(const std::vector<std::string>& keys) {
        std::string failure;
        const Picture picture = viewer_->pictureAfterKeys(keys, &failure);
        EXPECT_FALSE(picture.empty()) << failure;
        return picture;
    }

    static testing::AssertionResult alike(const Picture& actual, const Picture& expected,
                                          const std::string& what) {
        return picturesMatch(actual, expected, quorlyn_window::kAlike, what);
    }

    std::unique_ptr<ViewerSession> viewer_;
    Picture first_;
};

// A straight drag from the start view, cut into motions of 5 pixels, and the keys that turn as
// far: half a degree per pixel, 5 degrees per key.
struct DragCase {
    const char* name;
    int dx, dy;
    std::vector<std::string> keys;
};

void PrintTo(const DragCase& c, std::ostream* os) {
    *os << c.name;
}

class Drag : public Interaction, public testing::WithParamInterface<DragCase> {};

TEST_P(Drag, TurnsThePictureAndLeavesTheKeysFullFrameOfThatTurn) {
    const DragCase& c = GetParam();
    const std::pair<int, int> start = {300, 300};
    std::vector<std::pair<int, int>> points = {start};
    const int motions = (std::abs(c.dx) + std::abs(c.dy)) / 5;
    for (int i = 1; i <= motions; ++i) {
        points.push_back({start.first + c.dx * i / motions, start.second + c.dy * i / motions});
    }
    const std::string console = viewer_->out();

    ASSERT_TRUE(viewer_->drag(points));
    const Picture dragged = viewer_->settledPicture();
    ASSERT_FALSE(dragged.empty()) << "no finished frame after the drag";
    EXPECT_FALSE(quorlyn_window::alike(dragged, first_))
        << "the drag did not turn the picture: " << savePicture(dragged, "dragged");
    EXPECT_EQ(viewer_->out(), console) << "a drag prints nothing";

    // "r" undoes the hand's turn as well as the keys'.
    EXPECT_TRUE(alike(afterKeys({"r"}), first_, "after_r"));
    EXPECT_TRUE(alike(afterKeys(c.keys), dragged, "keys_against_drag"));
}

INSTANTIATE_TEST_SUITE_P(Interaction, Drag,
                         testing::Values(DragCase{"right_20", 20, 0, {"e", "e"}},
                                         DragCase{"left_30", -30, 0, {"q", "q", "q"}},
                                         DragCase{"down_10", 0, 10, {"s"}},
                                         DragCase{"up_20", 0, -20, {"w", "w"}}),
                         [](const testing::TestParamInfo<DragCase>& info) {
                             return std::string(info.param.name);
                         });

// A key held for a second repeats at the X server's rate; the picture it ends in is the one of
// as many single presses as lines it printed.
TEST_F(Interaction, AHeldKeyEndsAsItsSinglePressesDo) {
    ASSERT_TRUE(viewer_->holdKey("a", 1.0));
    const Picture held = viewer_->settledPicture();
    ASSERT_FALSE(held.empty()) << "no finished frame after the held key";
    const size_t presses = viewer_->blenderLines().size();
    // One press and, after the server's delay of about 0.66 s, repeats at 25 a second.
    ASSERT_GE(presses, 3u) << "the key did not repeat";

    EXPECT_TRUE(alike(afterKeys({"r"}), first_, "after_r"));
    EXPECT_TRUE(
        alike(afterKeys(std::vector<std::string>(presses, "a")), held, "presses_against_hold"));
}

int litWidth(const Picture& picture) {
    const quorlyn_picture::LitExtent lit =
        quorlyn_picture::litExtent(picture, quorlyn_window::kDrawnLevel);
    return lit.x1 - lit.x0;
}

// The wheel zooms about the window's middle: out, the phantom that fills the window at the
// start covers less of it; back, the picture is the start's again; in, it changes too.
TEST_F(Interaction, TheWheelZoomsOutAndInAndBackToTheSamePicture) {
    const std::string console = viewer_->out();

    ASSERT_TRUE(viewer_->turnWheel(-3));
    const Picture out = viewer_->settledPicture();
    ASSERT_FALSE(out.empty()) << "no finished frame after the wheel";
    // Three notches out shrink the picture by 2^(3/4), to 0.59 of its width.
    EXPECT_LT(litWidth(out), litWidth(first_) * 0.7) << savePicture(out, "zoomed_out");
    EXPECT_GT(litWidth(out), litWidth(first_) * 0.5) << savePicture(out, "zoomed_out");

    ASSERT_TRUE(viewer_->turnWheel(3));
    EXPECT_TRUE(alike(viewer_->settledPicture(), first_, "back_from_out"));

    ASSERT_TRUE(viewer_->turnWheel(2));
    const Picture in = viewer_->settledPicture();
    ASSERT_FALSE(in.empty()) << "no finished frame after the wheel";
    EXPECT_FALSE(quorlyn_window::alike(in, first_)) << savePicture(in, "zoomed_in");

    ASSERT_TRUE(viewer_->turnWheel(-2));
    EXPECT_TRUE(alike(viewer_->settledPicture(), first_, "back_from_in"));
    EXPECT_EQ(viewer_->out(), console) << "the wheel prints nothing";
}

} // namespace
