// Empty-space skipping: the grids of block maxima that the volume loader builds, and frames
// that come out the same whether the ray caster skips empty blocks or samples everything.

#include "frame_fixture.h"
#include "gl_context.h"
#include "picture_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace quorlyn_test;
using Access = quorRender3DTestAccess;

namespace {

// Samples along a block's edge, as the loader and the ray caster use it.
const int kBlock = 8;

// The texels of level 0 of a 3D texture, one channel, widened to 16 bits.
std::vector<unsigned> texelsOf(GLuint texture, GLenum format, GLenum type, size_t count) {
    const size_t width = type == GL_UNSIGNED_BYTE ? 1 : 2;
    const std::vector<unsigned char> bytes =
        textureBytes(GL_TEXTURE_3D, texture, format, type, count * width);
    std::vector<unsigned> texels(count);
    for (size_t i = 0; i < count; ++i) {
        uint16_t level = 0;
        std::memcpy(&level, &bytes[i * width], width);
        texels[i] = width == 1 ? level * 257u : level;
    }
    return texels;
}

GLint sizeOf(GLuint texture, GLenum name) {
    return textureLevelParameter(GL_TEXTURE_3D, texture, name);
}

// For every block, the largest texel among the block's samples and one more on every side,
// all that trilinear filtering reads for a position inside the block.
std::vector<unsigned> dilatedBlockMaxima(const std::vector<unsigned>& texels, const Dims& dims) {
    const Dims blocks = {(dims[0] + kBlock - 1) / kBlock, (dims[1] + kBlock - 1) / kBlock,
                         (dims[2] + kBlock - 1) / kBlock};
    std::vector<unsigned> maxima;
    for (int bz = 0; bz < blocks[2]; ++bz) {
        for (int by = 0; by < blocks[1]; ++by) {
            for (int bx = 0; bx < blocks[0]; ++bx) {
                unsigned level = 0;
                for (int z = std::max(bz * kBlock - 1, 0);
                     z <= std::min(bz * kBlock + kBlock, dims[2] - 1); ++z) {
                    for (int y = std::max(by * kBlock - 1, 0);
                         y <= std::min(by * kBlock + kBlock, dims[1] - 1); ++y) {
                        for (int x = std::max(bx * kBlock - 1, 0);
                             x <= std::min(bx * kBlock + kBlock, dims[0] - 1); ++x) {
                            level =
                                std::max(level, texels[size_t((z * dims[1] + y) * dims[0] + x)]);
                        }
                    }
                }
                maxima.push_back(level);
            }
        }
    }
    return maxima;
}

struct GridCase {
    const char* label;
    Dims dims;
    int nbitsalloc;
    // As the viewer starts: samples equalized in place on other threads and let go once
    // uploaded, the grid then built on a thread of its own while the GL copies them.
    bool released = false;
};

void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.label;
}

class BlockMaxima : public testing::TestWithParam<GridCase> {};

// A volume of scattered values, sizes that are not multiples of a block, and a floating
// volume of other sizes, so that a mixed-up axis or volume shows.
TEST_P(BlockMaxima, HoldTheLargestEqualizedValueAroundEachBlock) {
    const GridCase& c = GetParam();
    const Dims floatingDims = {c.dims[2], c.dims[0], c.dims[1]};
    const int top = c.nbitsalloc == 8 ? 255 : 3000;
    MemoryVolume reference = recordOf(c.dims, noiseValues(c.dims, 0, top), c.nbitsalloc);
    MemoryVolume floating =
        recordOf(floatingDims, noiseValues(floatingDims, 0, top / 2), c.nbitsalloc);
    VolumeRecord releasedReference{};
    VolumeRecord releasedFloating{};
    quorRender3D renderer;
    if (c.released) {
        releasedReference = mappedCopy(reference);
        releasedFloating = mappedCopy(floating);
        renderer.setAcquisition(&releasedReference, &releasedFloating);
        renderer.releaseSamplesOnceUploaded();
        renderer.startEqualizing();
    } else {
        renderer.setAcquisition(reference.get(), floating.get());
    }
    Access::loadVolumetoTexture(renderer);
    const Access::Textures volumes = Access::textures(renderer);
    const Access::Skipping grids = Access::skipping(renderer);
    const GLenum type = c.nbitsalloc == 8 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT;

    const struct {
        const char* name;
        Dims dims;
        GLuint volume;
        GLuint grid;
    } volumesAndGrids[] = {
        {"reference", c.dims, volumes.refTexture, grids.refBlockMaxima},
        {"floating", floatingDims, volumes.floatTexture, grids.floatBlockMaxima}};
    for (const auto& v : volumesAndGrids) {
        SCOPED_TRACE(v.name);
        const size_t samples = size_t(v.dims[0]) * size_t(v.dims[1]) * size_t(v.dims[2]);
        const std::vector<unsigned> expected =
            dilatedBlockMaxima(texelsOf(v.volume, GL_LUMINANCE, type, samples), v.dims);
        ASSERT_EQ(sizeOf(v.grid, GL_TEXTURE_WIDTH), (v.dims[0] + 7) / 8);
        ASSERT_EQ(sizeOf(v.grid, GL_TEXTURE_HEIGHT), (v.dims[1] + 7) / 8);
        ASSERT_EQ(sizeOf(v.grid, GL_TEXTURE_DEPTH), (v.dims[2] + 7) / 8);
        EXPECT_EQ(texelsOf(v.grid, GL_RED, GL_UNSIGNED_SHORT, expected.size()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(BlockMaxima, BlockMaxima,
                         testing::Values(GridCase{"OneBlock", {8, 8, 8}, 16},
                                         GridCase{"PartBlocks", {13, 9, 17}, 16},
                                         GridCase{"SlabsOfManySlices", {40, 33, 70}, 16},
                                         // Several slabs each way, each slab's grid joined
                                         // to the grid of the slabs before it.
                                         GridCase{"ManySlabs", {512, 512, 40}, 16},
                                         GridCase{"OneSlice", {20, 11, 1}, 16},
                                         GridCase{"Bytes", {9, 10, 19}, 8},
                                         GridCase{"ReleasedPartBlocks", {13, 9, 17}, 16, true},
                                         GridCase{"ReleasedManySlabs", {512, 512, 40}, 16, true},
                                         GridCase{"ReleasedBytes", {9, 10, 19}, 8, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TransparentRange, IsWhereTheWindowRampGivesZero) {
    MemoryVolume reference = recordOf({4, 4, 4}, noiseValues({4, 4, 4}, 0, 60));
    MemoryVolume floating = recordOf({4, 4, 4}, noiseValues({4, 4, 4}, 0, 200), 8);
    quorRender3D renderer;
    renderer.setAcquisition(reference.get(), floating.get());
    Access::loadTransferFtoTexture(renderer);

    // The ramp's entries floor(255 i / 256) are 0 for i = 0 and 1; entry 1 sits at 1.5 / 256,
    // up to which linear filtering reads zeros only.
    EXPECT_EQ(Access::skipping(renderer).refTransparentBelow, 1.5f / 256.0f);
    EXPECT_EQ(Access::skipping(renderer).floatTransparentBelow, 1.5f / 256.0f);
}

// --- Skipping changes nothing in the picture ----------------------------------------------

const int kSize = 96;

struct SceneCase {
    const char* label;
    Dims referenceDims;
    double referenceSpacingXY; // in mm; 1 along z
    std::vector<int> (*reference)();
    Dims floatingDims;
    std::vector<int> (*floating)();
    int floatingBits;
    const char* matrix;
    float ax, ay, az;
    float blending;
    int threshold; // below 0: the start threshold
    float clipLeft;
};

const Dims kCube = {48, 48, 48};

std::vector<int> centredBall() {
    return ballValues(kCube, {24, 24, 24}, 10, 1000, 0);
}
std::vector<int> ballNearACorner() {
    return ballValues(kCube, {12, 34, 30}, 7, 1500, 0);
}
// Two phantoms of the same counts in one: each sample takes the larger value.
std::vector<int> overlaid(std::vector<int> values, const std::vector<int>& other) {
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = std::max(values[i], other[i]);
    }
    return values;
}

std::vector<int> ballInFaintNoise() {
    return overlaid(noiseValues(kCube, 1, 60), ballValues(kCube, {20, 26, 22}, 9, 900, 0));
}
std::vector<int> smallBox() {
    return boxValues({30, 26, 20}, {4, 6, 3}, {20, 14, 17}, 800, 0);
}
// Its faces lie on block boundaries, so the first sample beyond an empty block already meets it.
std::vector<int> boxFromBlockBoundaries() {
    return boxValues(kCube, {16, 8, 16}, {40, 32, 48}, 1000, 0);
}
// 640 slices: a step of the ray crosses two of them, more than the one sample by which the
// grid widens each block.  Rows and columns 20 times as far apart make the box a cube.  Seen from
// the front, the rays leave the empty block of slices 320 to 327 at slice 320, half a sample before
// the content begins to show.
const Dims kDeep = {32, 32, 640};
std::vector<int> deepBoxBelowAnEmptyBlock() {
    return boxValues(kDeep, {4, 4, 0}, {28, 28, 319}, 1000, 0);
}
// Seen from the front, the rays cross a thin slab of content (slices 300 to 339), then 32 empty
// slices, 15 steps of a ray, then the far slab: a run of samples through the thin slab goes on
// across the gap.
std::vector<int> slabsCloserThanARun() {
    return overlaid(boxValues(kDeep, {4, 4, 0}, {28, 28, 268}, 1000, 0),
                    boxValues(kDeep, {4, 4, 300}, {28, 28, 340}, 700, 0));
}
std::vector<int> byteBall() {
    return ballValues({24, 24, 24}, {12, 10, 12}, 6, 200, 0);
}

void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.label;
}

class SkippedFrame : public testing::TestWithParam<SceneCase> {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(sizeWindow(kSize, kSize)); }
};

// One block, higher than every value: nothing is ever empty, so the ray caster samples every
// lattice point.
gl::Texture fullGrid() {
    const uint16_t level = 65535;
    glActiveTexture(GL_TEXTURE9);
    gl::Texture texture = gl::Texture::generate();
    glBindTexture(GL_TEXTURE_3D, texture.name());
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, 1, 1, 1, 0, GL_RED, GL_UNSIGNED_SHORT, &level);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE5);
    return texture;
}

// Samples keep their lattice when the ray jumps, so a frame is the same to the last bit.
const quorlyn_picture::Tolerance kSameBits{0, 0.0};

TEST_P(SkippedFrame, IsTheFrameOfSamplingEverything) {
    const SceneCase& c = GetParam();
    const double space[3] = {c.referenceSpacingXY, c.referenceSpacingXY, 1.0};
    MemoryVolume reference = recordOf(c.referenceDims, c.reference(), 16, space);
    MemoryVolume floating = recordOf(c.floatingDims, c.floating(), c.floatingBits);
    FrameRenderer renderer(reference, floating, kSize, kSize, c.matrix);
    renderer.blend(c.blending);
    renderer->setRotation(c.ax, c.ay, c.az);
    if (c.threshold >= 0) {
        renderer->setThreshold(c.threshold);
    }
    renderer->setClipLeftX(c.clipLeft);

    const Picture skipped = renderer.frame();
    gl::Texture full[2] = {fullGrid(), fullGrid()};
    Picture sampled;
    {
        const Access::LentBlockMaxima lent(renderer.get(), full[0], full[1]);
        sampled = renderer.frame();
    }

    ASSERT_GT(quorlyn_picture::litExtent(sampled, 16).count, 100) << "the scene shows something";
    EXPECT_TRUE(picturesMatch(skipped, sampled, kSameBits, "skipped"));
}

const char* const kIdentity = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
// Turned by 10 degrees about z and moved by a few samples.
const char* const kTurnedAndMoved =
    "0.984808 -0.173648 0 6.5\n0.173648 0.984808 0 -3.25\n0 0 1 2\n0 0 0 1\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EmptySpace, SkippedFrame,
    testing::Values(
        SceneCase{"TwoBalls", kCube, 1, centredBall, kCube, ballNearACorner, 16,
                  kTurnedAndMoved, 0, 0, 0, 0.5f, -1, 0},
        SceneCase{"TwoBallsOblique", kCube, 1, centredBall, kCube, ballNearACorner, 16,
                  kTurnedAndMoved, 20, 30, 0, 0.5f, -1, 0},
        // The floating volume has its own sizes, and the registration moves part of it out of
        // the reference volume.
        SceneCase{"SmallerFloatingVolume", kCube, 1, ballNearACorner, {30, 26, 20}, smallBox, 16,
                  "1 0 0 30\n0 1 0 5\n0 0 1 10\n0 0 0 1\n", 15, -25, 10, 0.6f, -1, 0},
        // Above the noise the threshold empties the blocks around the ball.
        SceneCase{"ThresholdEmptiesNoise", kCube, 1, ballInFaintNoise, kCube, ballNearACorner, 16,
                  kTurnedAndMoved, -10, 35, 0, 0.3f, 61, 0},
        SceneCase{"ClippedWithByteFloatingVolume", kCube, 1, centredBall, {24, 24, 24}, byteBall,
                  8, kTurnedAndMoved, 10, 60, 5, 0.5f, -1, 20},
        SceneCase{"FloatingOnly", kCube, 1, centredBall, kCube, ballNearACorner, 16, kIdentity,
                  0, 0, 0, 1.0f, -1, 0},
        SceneCase{"ContentFromBlockBoundaries", kCube, 1, boxFromBlockBoundaries, kCube,
                  boxFromBlockBoundaries, 16, kIdentity, 25, -40, 0, 0.5f, -1, 0},
        SceneCase{"ContentJustBeyondAnEmptyBlock", kDeep, 20, deepBoxBelowAnEmptyBlock, kDeep,
                  deepBoxBelowAnEmptyBlock, 16, kIdentity, 0, 0, 0, 0.5f, -1, 0},
        SceneCase{"RunsAcrossAGapBetweenSlabs", kDeep, 20, slabsCloserThanARun, kDeep,
                  slabsCloserThanARun, 16, kIdentity, 10, -15, 0, 0.2f, -1, 0}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

} // namespace
