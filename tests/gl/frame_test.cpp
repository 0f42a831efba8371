// Pictures of whole frames on phantoms whose picture follows from the geometry: the cube
// scaled by the reference volume's proportions, the orthographic -1..1 projection and the
// rotation convention of the vector library.  Frames are 96 x 96 pixels of 48-sample
// volumes, two pixels per sample.  A failed comparison saves the picture.

#include "frame_fixture.h"
#include "gl_context.h"
#include "picture_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quorlyn_test;

namespace {

const int kSize = 96;
const Dims kCube = {48, 48, 48};

// Empty space all round: the volume's value 0 is equalized to 0, which the window ramp shows
// as black, and the shape's one value to the top of the range.
const int kShape = 1000;

// A pixel counts as lit above this level (of 255).  Where a ray only grazes a shape it
// crosses little of it and stays dim, so edges are measured at a low level.
const int kLit = 16;

// Measured edges of a shape may stray from the geometric ones by the half sample over which
// trilinear filtering fades a shape's edge (1 pixel), plus the quantized ray ends and the
// sampling lattice (below half a pixel).
const double kEdgeTolerance = 1.5;

// The pixel up and to the right of the window's middle, in the picture's rows from the top.
const int kMiddleX = kSize / 2;
const int kMiddleY = kSize / 2 - 1;

// Expects the lit part of the picture to span the given window columns and rows, the rows
// counted from the window's bottom edge as the GL counts them; saves the picture when it does
// not.
void expectLitSpan(const Picture& picture, double left, double right, double bottom, double top) {
    const quorlyn_picture::LitExtent lit = quorlyn_picture::litExtent(picture, kLit);
    const int litBottom = picture.height - lit.y1;
    const int litTop = picture.height - lit.y0;
    const bool matches = !lit.empty() && std::fabs(lit.x0 - left) <= kEdgeTolerance &&
                         std::fabs(lit.x1 - right) <= kEdgeTolerance &&
                         std::fabs(litBottom - bottom) <= kEdgeTolerance &&
                         std::fabs(litTop - top) <= kEdgeTolerance;
    EXPECT_TRUE(matches) << "lit columns " << lit.x0 << " .. " << lit.x1 << ", rows " << litBottom
                         << " .. " << litTop << "; expected " << left << " .. " << right << ", "
                         << bottom << " .. " << top << "; picture saved as "
                         << savePicture(picture, "frame");
}

class Frame : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(sizeWindow(kSize, kSize)); }
};

// --- A ball in the reference volume appears as a disc -------------------------------------

struct BallCase {
    const char* label;
    Dims dims;
    double space[3];
    Position centre;
    double radius;
    // The cube's proportions that the dims and spacing give.
    float scaleX;
    float scaleY;
};

class BallPicture : public Frame, public testing::WithParamInterface<BallCase> {};

TEST_P(BallPicture, AppearsAsADiscWhereTheGeometryPutsIt) {
    const BallCase& c = GetParam();
    MemoryVolume reference =
        recordOf(c.dims, ballValues(c.dims, c.centre, c.radius, kShape, 0), 16, c.space);
    MemoryVolume floating = recordOf(kCube, std::vector<int>(48 * 48 * 48, 0));
    FrameRenderer renderer(reference, floating, kSize, kSize);
    renderer.blend(0.0f);

    const Picture picture = renderer.frame();

    expectLitSpan(picture, windowPosition(c.centre[0] - c.radius, c.dims[0], c.scaleX, kSize),
                  windowPosition(c.centre[0] + c.radius, c.dims[0], c.scaleX, kSize),
                  windowPosition(c.centre[1] - c.radius, c.dims[1], c.scaleY, kSize),
                  windowPosition(c.centre[1] + c.radius, c.dims[1], c.scaleY, kSize));
}

INSTANTIATE_TEST_SUITE_P(
    Frame, BallPicture,
    testing::Values(BallCase{"Centred", kCube, {1, 1, 1}, {24, 24, 24}, 12, 1.0f, 1.0f},
                    BallCase{"OffCentre", kCube, {1, 1, 1}, {14, 31, 20}, 8, 1.0f, 1.0f},
                    // Half as many rows: the box is half as high, and so are its samples.
                    BallCase{"FewerRows", {48, 24, 48}, {1, 1, 1}, {24, 12, 24}, 8, 1.0f, 0.5f},
                    // Rows half as far apart: a ball of samples is squashed to an ellipse.
                    BallCase{"CloserRows", kCube, {1, 0.5, 1}, {24, 24, 24}, 12, 1.0f, 0.5f}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The floating volume appears where the registration matrix puts it --------------------

struct RegistrationCase {
    const char* label;
    Dims floatingDims;
    Dims boxLow;
    Dims boxHigh;
    const char* matrix;
    // Where the box lies in reference sample indices along x and y.
    double left, right, bottom, top;
};

class FloatingBoxPicture : public Frame, public testing::WithParamInterface<RegistrationCase> {};

TEST_P(FloatingBoxPicture, FollowsTheRegistrationMatrix) {
    const RegistrationCase& c = GetParam();
    // The reference holds a ball that blending factor 1 must hide.
    MemoryVolume reference = recordOf(kCube, ballValues(kCube, {8, 40, 24}, 6, kShape, 0));
    MemoryVolume floating =
        recordOf(c.floatingDims, boxValues(c.floatingDims, c.boxLow, c.boxHigh, kShape, 0));
    FrameRenderer renderer(reference, floating, kSize, kSize, c.matrix);
    renderer.blend(1.0f);

    const Picture picture = renderer.frame();

    expectLitSpan(picture, windowPosition(c.left, 48, 1, kSize),
                  windowPosition(c.right, 48, 1, kSize), windowPosition(c.bottom, 48, 1, kSize),
                  windowPosition(c.top, 48, 1, kSize));
}

const char* const kIdentity = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Frame, FloatingBoxPicture,
    testing::Values(
        RegistrationCase{"Identity", kCube, {16, 16, 16}, {32, 32, 32}, kIdentity,
                         16, 32, 16, 32},
        // The file's matrix takes floating positions to reference positions: the box moves
        // by its translation.
        RegistrationCase{"Translated", kCube, {16, 16, 16}, {32, 32, 32},
                         "1 0 0 8\n0 1 0 -4\n0 0 1 0\n0 0 0 1\n", 24, 40, 12, 28},
        // Registration works on sample indices: a floating volume of half the samples covers
        // the first half of the reference's indices.
        RegistrationCase{"FewerFloatingSamples", {24, 24, 24}, {8, 8, 8}, {16, 16, 16}, kIdentity,
                         8, 16, 8, 16},
        RegistrationCase{"FewerFloatingSamplesTranslated", {24, 24, 24}, {8, 8, 8}, {16, 16, 16},
                         "1 0 0 20\n0 1 0 10\n0 0 1 0\n0 0 0 1\n", 28, 36, 18, 26},
        // Turned by 90 degrees about z: floating x runs along reference y, floating y against
        // reference x; the translation brings the box back into the volume.
        RegistrationCase{"Turned", kCube, {8, 16, 16}, {16, 40, 32},
                         "0 -1 0 48\n1 0 0 0\n0 0 1 0\n0 0 0 1\n", 8, 32, 8, 16}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

// --- The left clipping plane --------------------------------------------------------------

class ClipPicture : public Frame, public testing::WithParamInterface<int> {};

TEST_P(ClipPicture, LeftEdgeFollowsTheLeftClipPlane) {
    const int leftSample = GetParam();
    // Every sample holds a value: the whole box is visible up to the plane.
    MemoryVolume reference = recordOf(kCube, noiseValues(kCube, 100, 1000));
    MemoryVolume floating = recordOf(kCube, noiseValues(kCube, 100, 1000));
    FrameRenderer renderer(reference, floating, kSize, kSize);
    renderer->setClipLeftX(float(leftSample));

    const Picture picture = renderer.frame();

    expectLitSpan(picture, windowPosition(leftSample, 48, 1, kSize), kSize, 0, kSize);
}

INSTANTIATE_TEST_SUITE_P(Frame, ClipPicture, testing::Values(0, 12, 24, 40));

// --- The noise threshold ------------------------------------------------------------------

// Noise of values 1 to 40 all round a ball whose values fall from 1000 at its centre to 41 at
// its surface, so that value 41 separates the two.
std::vector<int> ballInNoise(const Position& centre, double radius) {
    std::vector<int> values = noiseValues(kCube, 1, 40);
    size_t i = 0;
    for (int z = 0; z < 48; ++z) {
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x, ++i) {
                const double r =
                    std::hypot(x + 0.5 - centre[0], y + 0.5 - centre[1], z + 0.5 - centre[2]) /
                    radius;
                if (r <= 1.0) {
                    values[i] = 41 + int(959 * (1.0 - r));
                }
            }
        }
    }
    return values;
}

// The largest level of the pixels farther than `distance` pixels from (x, y).
int brightestBeyond(const Picture& picture, double x, double y, double distance) {
    int brightest = 0;
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            if (std::hypot(column + 0.5 - x, row + 0.5 - y) > distance) {
                brightest = std::max(brightest, picture.level(column, row));
            }
        }
    }
    return brightest;
}

TEST_F(Frame, ThresholdAboveTheNoiseRemovesIt) {
    const double radius = 10;
    MemoryVolume reference = recordOf(kCube, ballInNoise({24, 24, 24}, radius));
    MemoryVolume floating = recordOf(kCube, ballInNoise({24, 24, 24}, radius));
    FrameRenderer renderer(reference, floating, kSize, kSize);
    // Beyond the ball, with its fading edge of one sample (two pixels) and a pixel more.
    const double outside = (radius + 1) * 2 + 1;

    renderer->setThreshold(1);
    const Picture noisy = renderer.frame();
    renderer->setThreshold(41);
    const Picture clean = renderer.frame();

    EXPECT_GT(brightestBeyond(noisy, 48, 48, outside), kLit)
        << "below the noise level the noise shows; picture saved as "
        << savePicture(noisy, "noisy");
    EXPECT_EQ(brightestBeyond(clean, 48, 48, outside), 0)
        << "picture saved as " << savePicture(clean, "clean");
    EXPECT_GT(clean.level(kMiddleX, kMiddleY), kLit) << "the ball stays";
}

// --- Rotation -----------------------------------------------------------------------------

struct RotationCase {
    const char* label;
    float ax, ay, az;
    Position ballCentre;
    // Where the ball's centre appears, in window pixels.
    double x, y;
};

class RotatedPicture : public Frame, public testing::WithParamInterface<RotationCase> {};

// Each angle turns by its negative about its axis, the z turn acting first: +90 about z takes
// +x to -y, +90 about y takes +z to -x, +90 about x takes +z to +y.
TEST_P(RotatedPicture, TurnsTheVolumeAsTheRotationConventionSays) {
    const RotationCase& c = GetParam();
    const double radius = 6;
    MemoryVolume reference = recordOf(kCube, ballValues(kCube, c.ballCentre, radius, kShape, 0));
    MemoryVolume floating = recordOf(kCube, std::vector<int>(48 * 48 * 48, 0));
    FrameRenderer renderer(reference, floating, kSize, kSize);
    renderer.blend(0.0f);
    renderer->setRotation(c.ax, c.ay, c.az);

    const Picture picture = renderer.frame();

    const double r = radius * 2;
    expectLitSpan(picture, c.x - r, c.x + r, c.y - r, c.y + r);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, RotatedPicture,
    // The ball lies half-way out from the centre of the cube: 12 samples, 24 pixels.
    testing::Values(RotationCase{"None", 0, 0, 0, {36, 24, 24}, 72, 48},
                    RotationCase{"AboutZ", 0, 0, 90, {36, 24, 24}, 48, 24},
                    RotationCase{"AboutY", 0, 90, 0, {24, 24, 36}, 24, 48},
                    RotationCase{"AboutX", 90, 0, 0, {24, 24, 36}, 48, 72},
                    // z first: +x to -y, then x: -y to +z, which faces the viewer; the
                    // other order would leave the ball at -y.
                    RotationCase{"AboutZThenX", 90, 0, 90, {36, 24, 24}, 48, 48}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Blending -----------------------------------------------------------------------------

TEST_F(Frame, FloatingVolumeIsTintedAndTheReferenceGrey) {
    MemoryVolume reference = recordOf(kCube, ballValues(kCube, {24, 24, 24}, 12, kShape, 0));
    MemoryVolume floating = recordOf(kCube, ballValues(kCube, {24, 24, 24}, 12, kShape, 0));
    FrameRenderer renderer(reference, floating, kSize, kSize);

    renderer.blend(0.0f);
    const Picture grey = renderer.frame();
    renderer.blend(1.0f);
    const Picture tinted = renderer.frame();

    const uint8_t* g = grey.pixel(kMiddleX, kMiddleY);
    EXPECT_GT(g[0], 128);
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[0], g[2]);
    const uint8_t* t = tinted.pixel(kMiddleX, kMiddleY);
    EXPECT_EQ(t[0], g[0]) << "the tint keeps the red of the grey";
    EXPECT_GT(t[0], t[1]);
    EXPECT_GT(t[1], t[2]);
    EXPECT_LT(2 * t[2], t[0]);
}

} // namespace
