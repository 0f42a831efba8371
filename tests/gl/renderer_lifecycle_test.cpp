// The renderer's GL objects over its life: it releases every one it made when it goes, a
// second start-up replaces them, and it can go once its context has gone.

#include "frame_fixture.h"
#include "gl_context.h"
#include "live_objects.h"
#include "picture_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

// After the GL headers, whose gl.h it would otherwise bring in first.
#include <GL/glx.h>

using namespace quorlyn_test;
using Access = quorRender3DTestAccess;

namespace {

const int kSize = 64;

MemoryVolume ball() {
    const Dims dims = {24, 20, 16};
    return recordOf(dims, ballValues(dims, {12, 10, 8}, 6, 900, 0));
}

LiveObjects initializeAndDraw(MemoryVolume& reference, MemoryVolume& floating) {
    FrameRenderer renderer(reference, floating, kSize, kSize);
    renderer.frame();
    renderer->resize(kSize / 2, kSize);
    renderer.frame();
    return liveObjects();
}

void initializeQuietly(quorRender3D& renderer) {
    testing::internal::CaptureStdout();
    renderer.initialize(kSize, kSize);
    testing::internal::GetCapturedStdout();
}

LiveObjects initializeTwice(MemoryVolume& reference, MemoryVolume& floating) {
    FrameRenderer renderer(reference, floating, kSize, kSize);
    renderer.frame();
    initializeQuietly(renderer.get());
    renderer->resize(kSize, kSize);
    renderer.frame();
    return liveObjects();
}

// What the volume loaders alone make, as the texture tests and the upload benchmark use them.
LiveObjects loadTexturesOnly(MemoryVolume& reference, MemoryVolume& floating) {
    quorRender3D renderer;
    renderer.setAcquisition(reference.get(), floating.get());
    Access::loadVolumetoTexture(renderer);
    Access::loadTransferFtoTexture(renderer);
    return liveObjects();
}

LiveObjects objects(int textures, int buffers, int vertexArrays, int programs, int shaders,
                    int framebuffers) {
    LiveObjects live;
    live.textures = textures;
    live.buffers = buffers;
    live.vertexArrays = vertexArrays;
    live.programs = programs;
    live.shaders = shaders;
    live.framebuffers = framebuffers;
    return live;
}

// Two volumes, two skipping grids, two transfer functions and the floating volume's colour
// table; the colour and depth textures of the two face targets; the cube's and the render
// plane's vertex array, vertex and index buffers; two programs of two shaders each.
const LiveObjects kStarted = objects(7 + 4, 4, 2, 2, 4, 2);
const LiveObjects kTexturesLoaded = objects(7, 0, 0, 0, 0, 0);

struct LifecycleCase {
    const char* label;
    // Puts a renderer through its steps; returns what was alive just before it went.
    LiveObjects (*use)(MemoryVolume& reference, MemoryVolume& floating);
    LiveObjects made;
};

void PrintTo(const LifecycleCase& c, std::ostream* os) {
    *os << c.label;
}

class RendererObjects : public testing::TestWithParam<LifecycleCase> {};

TEST_P(RendererObjects, AreAllReleasedWhenTheRendererGoes) {
    const LifecycleCase& c = GetParam();
    MemoryVolume reference = ball();
    MemoryVolume floating = noiseRecord({9, 7, 5});
    const LiveObjects before = liveObjects();

    const LiveObjects whileAlive = c.use(reference, floating);

    EXPECT_EQ(whileAlive - before, c.made) << "what the renderer held";
    EXPECT_EQ(liveObjects(), before);
}

INSTANTIATE_TEST_SUITE_P(Renderer, RendererObjects,
                         testing::Values(LifecycleCase{"Started", initializeAndDraw, kStarted},
                                         LifecycleCase{"StartedTwice", initializeTwice, kStarted},
                                         LifecycleCase{"TexturesOnly", loadTexturesOnly,
                                                       kTexturesLoaded}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RendererStartUp, SecondStartUpDrawsTheSameFrame) {
    ASSERT_TRUE(sizeWindow(kSize, kSize));
    MemoryVolume reference = ball();
    MemoryVolume floating = ball();
    FrameRenderer renderer(reference, floating, kSize, kSize,
                           "1 0 0 3\n0 1 0 -2\n0 0 1 1\n0 0 0 1\n");
    renderer->setRotation(20, 30, 0);
    const Picture first = renderer.frame();

    initializeQuietly(renderer.get());
    renderer->resize(kSize, kSize);
    const Picture second = renderer.frame();

    ASSERT_GT(litExtent(first, 16).count, 50) << "the scene shows something";
    // The same state drawn again is the same picture bit for bit on llvmpipe.
    EXPECT_TRUE(
        picturesMatch(second, first, quorlyn_picture::Tolerance{0, 0.0}, "second_start_up"));
}

struct StartUpCase {
    const char* label;
    StartUp startUp;
    // The floating volume's bits per sample: bytes are equalized into bytes.
    int floatingBits;
};

void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.label;
}

class StartedRenderer : public testing::TestWithParam<StartUpCase> {};

// The viewer equalizes the volumes while its window opens, and lets each volume's samples go
// once its texture holds them, equalizing them in place; what it draws stays the same, bit for
// bit, as what a renderer that keeps its samples draws.
TEST_P(StartedRenderer, DrawsTheFrameOfARendererThatKeepsItsSamples) {
    const StartUpCase& c = GetParam();
    ASSERT_TRUE(sizeWindow(kSize, kSize));
    const std::string matrix = "1 0 0 3\n0 1 0 -2\n0 0 1 1\n0 0 0 1\n";
    const Dims floatingDims = {9, 7, 5};
    MemoryVolume reference = ball();
    MemoryVolume floating =
        recordOf(floatingDims, noiseValues(floatingDims, 0, 200), c.floatingBits);
    VolumeRecord startedReference = mappedCopy(reference);
    VolumeRecord startedFloating = mappedCopy(floating);
    Picture kept;
    {
        FrameRenderer keeping(reference, floating, kSize, kSize, matrix);
        keeping->setRotation(20, 30, 0);
        kept = keeping.frame();
    }

    FrameRenderer started(startedReference, startedFloating, kSize, kSize, matrix, c.startUp);
    started->setRotation(20, 30, 0);
    const Picture picture = started.frame();

    if (c.startUp.releaseSamples) {
        EXPECT_EQ(startedReference.buffer, nullptr);
        EXPECT_EQ(startedFloating.buffer, nullptr);
    } else {
        EXPECT_EQ(std::memcmp(startedReference.buffer, reference.record().buffer,
                              reference.record().length),
                  0)
            << "a renderer that keeps the samples leaves them as they are";
        ReleaseSampleBuffer(&startedReference);
        ReleaseSampleBuffer(&startedFloating);
    }
    ASSERT_GT(litExtent(kept, 16).count, 50) << "the scene shows something";
    EXPECT_TRUE(picturesMatch(picture, kept, quorlyn_picture::Tolerance{0, 0.0}, c.label));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Samples, StartedRenderer,
    testing::Values(
        StartUpCase{"Released", {true, false}, 16},
        StartUpCase{"EqualizedAhead", {false, true}, 16},
        StartUpCase{"ReleasedAndEqualizedAhead", {true, true}, 16},
        StartUpCase{"ByteFloatingVolumeReleasedAndEqualizedAhead", {true, true}, 8}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

// The viewer's renderer outlives its window: freeglut destroys the context when the window
// closes, and the renderer goes at the process's exit.  Its deletes then reach no context and
// do nothing; the objects stay with the context that is made current again here.
TEST(RendererWithoutContext, GoesQuietlyAndLeavesTheObjectsToTheirContext) {
    MemoryVolume reference = ball();
    MemoryVolume floating = ball();
    auto renderer = std::make_unique<FrameRenderer>(reference, floating, kSize, kSize);
    renderer->frame();
    const LiveObjects whileAlive = liveObjects();
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    const GLXContext context = glXGetCurrentContext();
    ASSERT_NE(context, nullptr);

    ASSERT_TRUE(glXMakeCurrent(display, None, nullptr));
    renderer.reset();
    ASSERT_TRUE(glXMakeCurrent(display, drawable, context));

    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(liveObjects(), whileAlive);
}

} // namespace
