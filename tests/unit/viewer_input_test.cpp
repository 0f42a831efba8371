// What the window's inputs do to the view and to the pacing of its frames: a drag turns by the
// pointer's motion while the left button is down and ends with a full frame; a key of the table
// asks for a redraw; other inputs change nothing.

#include "memory_volume.h"
#include "render_test_access.h"
#include "viewer/viewerInput.h"

#include <gtest/gtest.h>

#include <vector>

using Access = quorRender3DTestAccess;
using Quality = FramePacing::Quality;
using quorlyn_test::MemoryVolume;

namespace {

class Input : public testing::Test {
  protected:
    Input()
        : volume({16, 16, 8}, 16, std::vector<int>(16 * 16 * 8, 40)),
          controls(acquired(renderer, volume)), input(controls, pacing) {}

    // The control state starts from a renderer that holds its volumes.
    static quorRender3D& acquired(quorRender3D& r, MemoryVolume& v) {
        r.setAcquisition(v.get(), v.get());
        return r;
    }

    static bool sameRotation(const vmath::Matrix4f& a, const vmath::Matrix4f& b) {
        for (int i = 0; i < 16; ++i) {
            if (a.data[i] != b.data[i]) {
                return false;
            }
        }
        return true;
    }

    bool turnedAsKeys(float x, float y) {
        return sameRotation(Access::rotation(renderer),
                            vmath::Matrix4f::createRotationAroundAxis(x, y, 0));
    }

    MemoryVolume volume;
    quorRender3D renderer;
    ControlState controls;
    FramePacing pacing;
    ViewerInput input;
};

TEST_F(Input, ADragTurnsByThePointersMotionFromWhereTheButtonWentDown) {
    input.buttonDown(200, 150);
    EXPECT_TRUE(input.pointerMoved(206, 150, 1.0));
    EXPECT_EQ(pacing.nextFrame(), Quality::Fast);
    EXPECT_TRUE(input.pointerMoved(210, 150, 1.02));
    EXPECT_TRUE(turnedAsKeys(0, -5));
    // No motion since the last position: nothing to draw.
    EXPECT_FALSE(input.pointerMoved(210, 150, 1.04));
    EXPECT_TRUE(input.pointerMoved(210, 170, 1.06));

    EXPECT_TRUE(input.buttonUp());
    EXPECT_EQ(pacing.nextFrame(), Quality::Full);
    // The button is up: moving the pointer turns nothing.
    const vmath::Matrix4f released = Access::rotation(renderer);
    EXPECT_FALSE(input.pointerMoved(400, 400, 1.1));
    EXPECT_TRUE(sameRotation(Access::rotation(renderer), released));
}

TEST_F(Input, MovesWithoutTheButtonAndClicksWithoutMotionChangeNothing) {
    EXPECT_FALSE(input.pointerMoved(50, 60, 1.0));
    input.buttonDown(50, 60);
    EXPECT_FALSE(input.buttonUp());
    EXPECT_TRUE(turnedAsKeys(0, 0));
    EXPECT_FALSE(pacing.secondsToRest(1.0).has_value());
}

TEST_F(Input, KeysOfTheTableAskForAFullFrameAndOthersForNothing) {
    testing::internal::CaptureStdout();
    const bool handled = input.keyDown('w', 1.0);
    const bool other = input.keyDown('x', 1.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "blender: 0.5\n");

    EXPECT_TRUE(handled);
    EXPECT_FALSE(other);
    EXPECT_EQ(pacing.nextFrame(), Quality::Full);
    EXPECT_TRUE(turnedAsKeys(5, 0));
}

// The X server's repeat: the release and the press of the held key together.
TEST_F(Input, ARepeatedKeyMovesTheViewWithFastFrames) {
    testing::internal::CaptureStdout();
    input.keyDown('q', 1.0);
    input.keyUp('q', 1.66);
    input.keyDown('q', 1.66);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(pacing.nextFrame(), Quality::Fast);
    EXPECT_TRUE(turnedAsKeys(0, 10));
}

TEST_F(Input, TheWheelZoomsWithFastFramesUntilItRests) {
    EXPECT_TRUE(input.wheelTurned(1, 1.0));
    EXPECT_EQ(pacing.nextFrame(), Quality::Fast);
    EXPECT_GT(renderer.getZoom(), 1.0f);
    EXPECT_TRUE(pacing.restReached(1.0 + FramePacing::kRestSeconds));
    EXPECT_EQ(pacing.nextFrame(), Quality::Full);
}

} // namespace
