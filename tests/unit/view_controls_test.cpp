// The setters and the getter that the keyboard drives: none of them needs a GL context.

#include "memory_volume.h"
#include "render_test_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using Access = quorRender3DTestAccess;
using quorlyn_test::MemoryVolume;

namespace {

// A renderer that took a reference volume 48 samples wide.
class ViewControls : public testing::Test {
  protected:
    // The sample vector's length is the product of the three dimensions (48 * 20 * 10), all of one
    // value, as these tests read no samples. Only the reference's width of 48 shows up in the
    // expectations; the floating volume is 4 wide, so a mix-up of the two would give other
    // numbers.
    ViewControls()
        : reference({48, 20, 10}, 16, std::vector<int>(48 * 20 * 10, 7)),
          floating({4, 4, 4}, 16, std::vector<int>(64, 7)) {
        renderer.setAcquisition(reference.get(), floating.get());
    }

    // Members are destroyed in reverse order, so the renderer, which was handed pointers from both
    // volumes, goes before they do. Keep it declared last.
    MemoryVolume reference;
    MemoryVolume floating;
    quorRender3D renderer;
};

struct BlenderCase {
    float factor;
    const char* line;
};

class BlenderLine : public ViewControls, public testing::WithParamInterface<BlenderCase> {};

// Fixed notation on the console stream must not leak into the line.
TEST_P(BlenderLine, KeepsTheFactorAndPrintsItInTheDefaultFloatFormat) {
    // The flag is set before the setter runs: if it leaked into the line, 0.5 would come out as
    // 0.500000.
    std::cout << std::fixed;
    testing::internal::CaptureStdout();
    renderer.setBlender(GetParam().factor);
    const std::string out = testing::internal::GetCapturedStdout();
    // The format flags belong to the process-wide stream, so they are cleared here for the tests
    // that follow.
    std::cout.unsetf(std::ios::floatfield);

    EXPECT_EQ(out, GetParam().line);
    EXPECT_EQ(Access::blender(renderer), GetParam().factor);
}

// The default format has six significant digits and drops trailing zeros: 0.123456789f prints as
// 0.123457 and 1.0f as 1, while the stored factor must equal the argument exactly.
INSTANTIATE_TEST_SUITE_P(ViewControls, BlenderLine,
                         testing::Values(BlenderCase{0.5f, "blender: 0.5\n"},
                                         BlenderCase{1.0f, "blender: 1\n"},
                                         BlenderCase{0.0f, "blender: 0\n"},
                                         BlenderCase{0.1f, "blender: 0.1\n"},
                                         BlenderCase{0.123456789f, "blender: 0.123457\n"}));

// A sample position from 0 to 48 maps linearly onto -1 to 1, as 2 * sample / 48 - 1: sample 12
// gives -0.5.
struct ClipCase {
    float sample;
    float bound;
};

class LeftClip : public ViewControls, public testing::WithParamInterface<ClipCase> {};

TEST_P(LeftClip, MapsTheSamplePositionOntoTheCube) {
    renderer.setClipLeftX(GetParam().sample);

    EXPECT_EQ(Access::clip(renderer).xLeft, GetParam().bound);
}

// Each expected bound is exact in binary floating point, which is why the test can compare without
// a tolerance.
INSTANTIATE_TEST_SUITE_P(ViewControls, LeftClip,
                         testing::Values(ClipCase{0, -1}, ClipCase{48, 1}, ClipCase{24, 0},
                                         ClipCase{12, -0.5f}, ClipCase{36, 0.5f}));

TEST_F(ViewControls, MaxSliceLeftIsTheReferenceWidth) {
    EXPECT_EQ(renderer.getMaxSliceLeft(), 48);
}

// Compares bits, not values, so 0 and -0 count as different.
bool sameMatrix(const vmath::Matrix4f& a, const vmath::Matrix4f& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

TEST_F(ViewControls, RotationAnglesAreAbsolute) {
    renderer.setRotation(10, 20, 30);
    EXPECT_TRUE(sameMatrix(Access::rotation(renderer),
                           vmath::Matrix4f::createRotationAroundAxis(10, 20, 30)));

    // If angles added up, the quarter turn would survive the second call and the result would not
    // be the identity.
    renderer.setRotation(90, 0, 0);
    renderer.setRotation(0, 0, 0);
    EXPECT_TRUE(sameMatrix(Access::rotation(renderer), vmath::Matrix4f()));
}

// --- Zoom ---------------------------------------------------------------------------------

struct ZoomCase {
    const char* label;
    float zoom;
    float kept; // the zoom that the renderer keeps
};

class Zoom : public ViewControls, public testing::WithParamInterface<ZoomCase> {};

// The projection scales x and y by the zoom about the window's centre, and leaves depth and
// every translation as the unzoomed view has them; back at 1 it is the unzoomed view exactly.
TEST_P(Zoom, ScalesTheProjectionAboutTheCentreWithinItsBounds) {
    // Going to 2 and back to 1 shows that zooms replace one another: scaling the last projection
    // again would leave a factor of 2. It also gives the not-a-number case a known zoom of 1 to
    // keep.
    renderer.setZoom(2.0f);
    renderer.setZoom(1.0f);
    renderer.setZoom(GetParam().zoom);

    const float kept = GetParam().kept;
    EXPECT_EQ(renderer.getZoom(), kept);
    // Elements 0 and 5 are the x and y scales of the column-major matrix. The rest, including the
    // negative zeros in the translation, must match bit for bit.
    vmath::Matrix4f expected = vmath::Matrix4f::createOrtho(-1, 1, -1, 1, -100, 100);
    expected.data[0] *= kept;
    expected.data[5] *= kept;
    EXPECT_TRUE(sameMatrix(Access::projection(renderer), expected));
}

// Values outside the bounds are clamped, infinity included, so 0.01, 0 and -3 all end at kMinZoom.
// A NaN has no nearer bound and leaves the zoom of 1 set just before.
INSTANTIATE_TEST_SUITE_P(ViewControls, Zoom,
                         testing::Values(ZoomCase{"One", 1.0f, 1.0f}, ZoomCase{"Twice", 2.0f, 2.0f},
                                         ZoomCase{"Half", 0.5f, 0.5f},
                                         ZoomCase{"LowestBound", quorRender3D::kMinZoom,
                                                  quorRender3D::kMinZoom},
                                         ZoomCase{"BelowTheBound", 0.01f, quorRender3D::kMinZoom},
                                         ZoomCase{"Zero", 0.0f, quorRender3D::kMinZoom},
                                         ZoomCase{"Negative", -3.0f, quorRender3D::kMinZoom},
                                         ZoomCase{"AboveTheBound", 50.0f, quorRender3D::kMaxZoom},
                                         ZoomCase{"Infinite", INFINITY, quorRender3D::kMaxZoom},
                                         ZoomCase{"NotANumberChangesNothing", NAN, 1.0f}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
