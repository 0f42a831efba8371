// The fast frame drawn while the view moves: a picture of the whole window that shows the same
// scene at reduced quality, the GL left as a full frame leaves it, its targets released, and no
// trace of it in the full frame that follows.

#include "frame_fixture.h"
#include "gl_context.h"
#include "live_objects.h"
#include "picture/glReadback.h"
#include "picture_check.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorlyn_test;
using quorlyn_picture::LitExtent;
using quorlyn_picture::litExtent;

namespace {

const int kWidth = 150;
const int kHeight = 120;
const Dims kDims = {48, 40, 32};

// A ball in the reference volume, and a registered noise volume blended over it, so that the
// picture has edges, grey levels and the floating volume's tint.
class FastFrame : public testing::Test {
  protected:
    FastFrame()
        : reference(recordOf(kDims, ballValues(kDims, {20, 22, 16}, 12, 1000, 0))),
          floating(recordOf(kDims, noiseValues(kDims, 0, 400))),
          renderer(reference, floating, kWidth, kHeight, "1 0 0 2\n0 1 0 -3\n0 0 1 1\n0 0 0 1\n") {}

    static void SetUpTestSuite() { ASSERT_TRUE(sizeWindow(kWidth, kHeight)); }

    Picture fastFrame() {
        renderer->renderFast();
        return quorlyn_picture::readBackBuffer(kWidth, kHeight);
    }

    MemoryVolume reference;
    MemoryVolume floating;
    FrameRenderer renderer;
};

// Fast frames leave nothing behind that a full frame would read: the full frame of a state is
// the same picture, bit for bit, with fast frames of other states drawn before it or not.
TEST_F(FastFrame, LeaveTheNextFullFrameAsItWouldBeWithoutThem) {
    renderer->setRotation(15, -25, 5);
    const Picture without = renderer.frame();

    renderer->setRotation(40, 10, 0);
    fastFrame();
    renderer->setRotation(15, -25, 5);
    fastFrame();
    const Picture after = renderer.frame();

    EXPECT_TRUE(picturesMatch(after, without, quorlyn_picture::Tolerance{0, 0.0},
                              "full_frame_after_fast_frames"));
}

// The fast picture covers the window and shows the same scene: the ball's disc where the full
// frame has it, to within the coarse grid's pixel, and grey levels close on average.
TEST_F(FastFrame, ShowsTheSceneOfTheFullFrame) {
    renderer->setRotation(0, 30, 0);
    const Picture full = renderer.frame();
    const Picture fast = fastFrame();

    const LitExtent fullDisc = litExtent(full, 40);
    const LitExtent fastDisc = litExtent(fast, 40);
    ASSERT_GT(fullDisc.count, 500) << savePicture(full, "full");
    const int grid = quorRender3D::kFastFrameDivisor;
    EXPECT_NEAR(fastDisc.x0, fullDisc.x0, grid) << savePicture(fast, "fast");
    EXPECT_NEAR(fastDisc.x1, fullDisc.x1, grid);
    EXPECT_NEAR(fastDisc.y0, fullDisc.y0, grid);
    EXPECT_NEAR(fastDisc.y1, fullDisc.y1, grid);
    // Stretching blurs edges and the coarse step adds noise, but on average a pixel stays within a
    // few levels of the full frame.
    const quorlyn_picture::PictureDifference d = quorlyn_picture::compare(fast, full);
    EXPECT_TRUE(d.sameSize);
    EXPECT_LT(d.mean, 6.0) << "largest " << d.largest;
}

TEST_F(FastFrame, LeavesTheGlAsAFullFrameDoes) {
    fastFrame();

    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integerState(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integerState(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integerState(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(integerState(GL_ACTIVE_TEXTURE), GL_TEXTURE5);
    EXPECT_EQ(integerState(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integerState(GL_READ_FRAMEBUFFER_BINDING), 0);
}

// A resize lets the fast frame's targets go; the next fast frame makes them at the new size,
// and the renderer releases them with everything else.
TEST_F(FastFrame, TargetsFollowTheWindowAndGoWithTheRenderer) {
    fastFrame();
    const LiveObjects withTargets = liveObjects();
    for (int i = 0; i < 20; ++i) {
        renderer->resize(kWidth - i, kHeight);
        renderer->renderFast();
    }
    renderer->resize(kWidth, kHeight);
    const LiveObjects resizedOnly = liveObjects();
    const Picture fast = fastFrame();

    EXPECT_EQ(liveObjects(), withTargets);
    // The three targets (back faces, front faces, picture): a framebuffer, a colour and a depth
    // texture each.
    LiveObjects targets;
    targets.framebuffers = 3;
    targets.textures = 6;
    EXPECT_EQ(withTargets - resizedOnly, targets);
    EXPECT_GT(litExtent(fast, 40).count, 500) << savePicture(fast, "fast_after_resizes");
}

} // namespace
