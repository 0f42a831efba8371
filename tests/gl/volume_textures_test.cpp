#include "gl_context.h"
#include "live_objects.h"
#include "memory_volume.h"
#include "render_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

using Access = quorRender3DTestAccess;
using quorlyn_test::LiveObjects;
using quorlyn_test::liveObjects;
using quorlyn_test::MemoryVolume;

namespace {

// Texture queries run on a unit the renderer never uses, so that they leave units 0 to 5 as
// the loaders left them.
const GLenum kQueryUnit = GL_TEXTURE7;

template <typename Query> void onQueryUnit(GLenum target, GLuint texture, Query query) {
    GLint previous = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previous);
    glActiveTexture(kQueryUnit);
    glBindTexture(target, texture);
    query();
    glBindTexture(target, 0);
    glActiveTexture(GLenum(previous));
}

GLint levelParameter(GLenum target, GLuint texture, GLenum name) {
    GLint value = -1;
    onQueryUnit(target, texture, [&] { glGetTexLevelParameteriv(target, 0, name, &value); });
    return value;
}

GLint textureParameter(GLenum target, GLuint texture, GLenum name) {
    GLint value = -1;
    onQueryUnit(target, texture, [&] { glGetTexParameteriv(target, name, &value); });
    return value;
}

// The texels of level 0 in x-fastest order, one luminance value each, of the type the
// texture was uploaded with.
template <typename Texel>
std::vector<unsigned int> texelsOf(GLenum target, GLuint texture, GLenum type) {
    const GLint width = levelParameter(target, texture, GL_TEXTURE_WIDTH);
    const GLint height = levelParameter(target, texture, GL_TEXTURE_HEIGHT);
    const GLint depth = levelParameter(target, texture, GL_TEXTURE_DEPTH);
    std::vector<Texel> texels(size_t(width) * size_t(height) * size_t(depth));
    onQueryUnit(target, texture, [&] {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, 0, GL_LUMINANCE, type, texels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    });
    return std::vector<unsigned int>(texels.begin(), texels.end());
}

std::vector<unsigned int> volumeTexels(GLuint texture, int nbitsalloc) {
    if (nbitsalloc == 8) {
        return texelsOf<uint8_t>(GL_TEXTURE_3D, texture, GL_UNSIGNED_BYTE);
    }
    return texelsOf<uint16_t>(GL_TEXTURE_3D, texture, GL_UNSIGNED_SHORT);
}

// The equalized value of every sample: with n samples, cdf(v) of them at most v, and c of
// the smallest value, v maps to (L - 1) * ((cdf(v) - c) / (n - c)), truncated, L = 2^nbitsalloc.
std::vector<unsigned int> equalized(const std::vector<int>& values, int nbitsalloc) {
    std::map<int, size_t> cdf;
    for (int v : values) {
        ++cdf[v];
    }
    const size_t smallest = cdf.begin()->second;
    size_t running = 0;
    for (auto& entry : cdf) {
        running += entry.second;
        entry.second = running;
    }
    const double top = std::pow(2.0, nbitsalloc) - 1.0;
    const double span = double(values.size() - smallest);
    std::vector<unsigned int> texels;
    for (int v : values) {
        texels.push_back(unsigned(top * (double(cdf[v] - smallest) / span)));
    }
    return texels;
}

// Values first, first + step, ... first + (period - 1) * step in a scrambled order, repeated
// with that period (every sample's own value when period is 0): the position of every sample
// in the texture then shows whether the texels keep the buffer's x-fastest order.
std::vector<int> scrambled(size_t count, int first, int step, size_t period) {
    const size_t distinct = period == 0 ? count : period;
    std::vector<int> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = first + step * int((i * 37 + 11) % distinct);
    }
    return values;
}

// The renderer of each test, with its records, loaded through the two private loaders that
// initialize runs.  Unit 0 active and the default unpack alignment of 4 beforehand, so that
// the loaders have to set what they rely on.
class VolumeTextures : public testing::Test {
  protected:
    void load(MemoryVolume& reference, MemoryVolume& floating) {
        glActiveTexture(GL_TEXTURE0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        renderer.setAcquisition(reference.get(), floating.get());
        Access::loadVolumetoTexture(renderer);
        Access::loadTransferFtoTexture(renderer);
        textures = Access::textures(renderer);
    }

    void TearDown() override { glActiveTexture(GL_TEXTURE0); }

    quorRender3D renderer;
    Access::Textures textures{};
};

// --- The equalized volumes -----------------------------------------------------------------

struct VolumeCase {
    std::string name;
    uint16_t dims[3];
    int nbitsalloc;
    int first;
    int step;
    size_t period;

    // The slice count the texture has: a single-frame record has one.
    int depth() const { return std::max<int>(dims[2], 1); }
    size_t count() const { return size_t(dims[0]) * dims[1] * depth(); }
};

void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.name;
}

class EqualizedVolume : public VolumeTextures, public testing::WithParamInterface<VolumeCase> {};

// The floating volume holds the same values in another order, so that the two textures
// differ and a mix-up of units or maps shows.
TEST_P(EqualizedVolume, UploadsEqualizedTexelsInBufferOrderOnUnitsZeroAndOne) {
    const VolumeCase& c = GetParam();
    const std::vector<int> refValues = scrambled(c.count(), c.first, c.step, c.period);
    std::vector<int> floatValues(refValues.rbegin(), refValues.rend());
    MemoryVolume reference(c.dims, c.nbitsalloc, refValues);
    MemoryVolume floating(c.dims, c.nbitsalloc, floatValues);
    const std::vector<char> refBefore = reference.bytes();
    const std::vector<char> floatBefore = floating.bytes();

    load(reference, floating);

    for (GLuint texture : {textures.refTexture, textures.floatTexture}) {
        EXPECT_EQ(levelParameter(GL_TEXTURE_3D, texture, GL_TEXTURE_WIDTH), c.dims[0]);
        EXPECT_EQ(levelParameter(GL_TEXTURE_3D, texture, GL_TEXTURE_HEIGHT), c.dims[1]);
        EXPECT_EQ(levelParameter(GL_TEXTURE_3D, texture, GL_TEXTURE_DEPTH), c.depth());
        // Requested as GL_LUMINANCE; llvmpipe keeps the unsized name.  The luminance size
        // shows that no bit of the equalized values was dropped.
        EXPECT_EQ(levelParameter(GL_TEXTURE_3D, texture, GL_TEXTURE_INTERNAL_FORMAT), GL_LUMINANCE);
        EXPECT_GE(levelParameter(GL_TEXTURE_3D, texture, GL_TEXTURE_LUMINANCE_SIZE), c.nbitsalloc);
    }
    EXPECT_EQ(volumeTexels(textures.refTexture, c.nbitsalloc), equalized(refValues, c.nbitsalloc));
    EXPECT_EQ(volumeTexels(textures.floatTexture, c.nbitsalloc),
              equalized(floatValues, c.nbitsalloc));
    EXPECT_EQ(reference.bytes(), refBefore);
    EXPECT_EQ(floating.bytes(), floatBefore);
}

// Odd row lengths in bytes show a missing unpack alignment of 1 as a sheared volume.
// Columns: name, dims, nbitsalloc, then the values: first, step and period.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    SampleFormats, EqualizedVolume,
    testing::Values(
        VolumeCase{"Unsigned16", {5, 4, 3}, 16, 3, 7, 0},
        VolumeCase{"Unsigned16OddRows", {3, 5, 2}, 16, 1000, 900, 0},
        // CT in Hounsfield units: negative values are held as their 16-bit patterns.
        VolumeCase{"Signed16Hounsfield", {3, 3, 2}, 16, -1024, 241, 0},
        VolumeCase{"Unsigned8", {7, 3, 2}, 8, 10, 5, 0},
        VolumeCase{"Signed8", {5, 1, 3}, 8, -100, 13, 0},
        VolumeCase{"SingleFrame16", {3, 5, 0}, 16, 0, 1, 0},
        VolumeCase{"SingleFrame8", {5, 3, 0}, 8, 0, 17, 0},
        // Volumes of several megabytes are uploaded a few slices at a time, the last slab
        // shorter than the others; a period prime to the slice size shows a misplaced slab.
        VolumeCase{"Unsigned16InSlabs", {1024, 1024, 5}, 16, 0, 1, 4099},
        VolumeCase{"Signed8InSlabs", {2048, 1024, 3}, 8, -120, 1, 241}),
    [](const testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });
// clang-format on

// --- Volumes beyond the GL's largest 3D texture --------------------------------------------

struct AveragedCase {
    std::string name;
    uint16_t dims[3];
    int nbitsalloc;
    int axis;
    int factor;
    int textureCount; // along the axis
};

void PrintTo(const AveragedCase& c, std::ostream* os) {
    *os << c.name;
}

// Each texel the mean of the equalized values of its group along the axis (the last group
// holds fewer), a half rounded up.
std::vector<unsigned int> groupMeans(const std::vector<unsigned int>& texels, const AveragedCase& c,
                                     const int (&texture)[3]) {
    std::vector<unsigned int> means;
    for (int z = 0; z < texture[2]; ++z) {
        for (int y = 0; y < texture[1]; ++y) {
            for (int x = 0; x < texture[0]; ++x) {
                int at[3] = {x, y, z};
                const int first = at[c.axis] * c.factor;
                unsigned int sum = 0;
                unsigned int members = 0;
                for (int k = first; k < std::min(first + c.factor, int(c.dims[c.axis])); ++k) {
                    at[c.axis] = k;
                    sum += texels[size_t(at[0]) +
                                  c.dims[0] * (size_t(at[1]) + c.dims[1] * size_t(at[2]))];
                    ++members;
                }
                means.push_back((sum + members / 2) / members);
            }
        }
    }
    return means;
}

class AveragedVolume : public VolumeTextures, public testing::WithParamInterface<AveragedCase> {};

TEST_P(AveragedVolume, HoldsTheMeansOfTheEqualizedSamplesOfEachGroup) {
    const AveragedCase& c = GetParam();
    const size_t count = size_t(c.dims[0]) * c.dims[1] * c.dims[2];
    const std::vector<int> values = scrambled(count, 0, 1, 241);
    MemoryVolume reference(c.dims, c.nbitsalloc, values);
    MemoryVolume floating({2, 2, 2}, 16, {0, 1, 2, 3, 4, 5, 6, 7});
    int texture[3] = {c.dims[0], c.dims[1], c.dims[2]};
    texture[c.axis] = c.textureCount;

    testing::internal::CaptureStderr();
    load(reference, floating);
    const std::string lines = testing::internal::GetCapturedStderr();

    EXPECT_NE(lines.find("Reference volume: averaged along "), std::string::npos) << lines;
    const GLuint volume = textures.refTexture;
    EXPECT_EQ(levelParameter(GL_TEXTURE_3D, volume, GL_TEXTURE_WIDTH), texture[0]);
    EXPECT_EQ(levelParameter(GL_TEXTURE_3D, volume, GL_TEXTURE_HEIGHT), texture[1]);
    EXPECT_EQ(levelParameter(GL_TEXTURE_3D, volume, GL_TEXTURE_DEPTH), texture[2]);
    EXPECT_EQ(volumeTexels(volume, c.nbitsalloc),
              groupMeans(equalized(values, c.nbitsalloc), c, texture));
    // The ray caster counts the texture's samples, and so does the skipping grid: one block
    // per 8 of them.
    EXPECT_EQ(Access::acquisition(renderer).refPhyDimensions,
              (std::vector<float>{float(texture[0]), float(texture[1]), float(texture[2]), 1}));
    const GLuint grid = Access::skipping(renderer).refBlockMaxima;
    EXPECT_EQ(levelParameter(GL_TEXTURE_3D, grid, GL_TEXTURE_WIDTH), (texture[0] + 7) / 8);
    EXPECT_EQ(levelParameter(GL_TEXTURE_3D, grid, GL_TEXTURE_HEIGHT), (texture[1] + 7) / 8);
    EXPECT_EQ(levelParameter(GL_TEXTURE_3D, grid, GL_TEXTURE_DEPTH), (texture[2] + 7) / 8);
}

// Beyond 2048 samples along an axis, as llvmpipe's 3D textures hold.  Slices of 2 KiB come
// in slabs of about 4 MiB, 2048 slices: in groups of three, each slab ends on a group's end,
// after 2046.
// Columns: name, dims, nbitsalloc, the axis averaged, the samples per group and the
// texture's count along the axis.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BeyondTheGl, AveragedVolume,
    testing::Values(
        AveragedCase{"LongRowsInThrees", {4100, 3, 2}, 16, 0, 3, 1367},
        AveragedCase{"ManyRowsInPairsOfBytes", {3, 2050, 2}, 8, 1, 2, 1025},
        AveragedCase{"SlabsOfThreeSliceGroups", {32, 32, 4100}, 16, 2, 3, 1367},
        AveragedCase{"SlabsOfSlicePairsOfBytes", {64, 32, 2101}, 8, 2, 2, 1051}),
    [](const testing::TestParamInfo<AveragedCase>& info) { return info.param.name; });
// clang-format on

// --- Units, sampling state and the transfer functions --------------------------------------

TEST_F(VolumeTextures, BindsTheFourTexturesToUnitsZeroToThreeAndLeavesUnitThreeActive) {
    MemoryVolume reference({2, 2, 2}, 16, {0, 1, 2, 3, 4, 5, 6, 7});
    MemoryVolume floating({3, 1, 1}, 8, {9, 8, 7});
    load(reference, floating);

    struct Binding {
        GLenum unit;
        GLenum query;
        GLuint texture;
    };
    const Binding bindings[] = {{GL_TEXTURE0, GL_TEXTURE_BINDING_3D, textures.refTexture},
                                {GL_TEXTURE1, GL_TEXTURE_BINDING_3D, textures.floatTexture},
                                {GL_TEXTURE2, GL_TEXTURE_BINDING_1D, textures.refTF},
                                {GL_TEXTURE3, GL_TEXTURE_BINDING_1D, textures.floatTF}};
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE3);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);

    std::vector<GLuint> names;
    for (const Binding& b : bindings) {
        ASSERT_NE(b.texture, 0u);
        names.push_back(b.texture);
        glActiveTexture(b.unit);
        GLint bound = 0;
        glGetIntegerv(b.query, &bound);
        EXPECT_EQ(GLuint(bound), b.texture) << "unit " << b.unit - GL_TEXTURE0;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "four distinct textures";
}

TEST_F(VolumeTextures, EveryTextureSamplesLinearlyAndClampsToEdge) {
    MemoryVolume reference({2, 2, 1}, 16, {0, 10, 20, 30});
    MemoryVolume floating({2, 2, 1}, 16, {5, 6, 7, 8});
    load(reference, floating);

    struct Texture {
        const char* name;
        GLenum target;
        GLuint texture;
    };
    const Texture all[] = {{"m_refTexture", GL_TEXTURE_3D, textures.refTexture},
                           {"m_floatTexture", GL_TEXTURE_3D, textures.floatTexture},
                           {"m_refTF", GL_TEXTURE_1D, textures.refTF},
                           {"m_floatTF", GL_TEXTURE_1D, textures.floatTF}};
    const std::pair<GLenum, GLint> state[] = {{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                                              {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                              {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                              {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
                                              {GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE}};
    for (const Texture& t : all) {
        for (const auto& [parameter, value] : state) {
            EXPECT_EQ(textureParameter(t.target, t.texture, parameter), value)
                << t.name << " parameter 0x" << std::hex << parameter;
        }
    }
}

// The window ramp is the same 256 entries whatever the bit depths of the volumes.
TEST_F(VolumeTextures, BothTransferFunctionsHoldTheSameWindowRamp) {
    MemoryVolume reference({2, 1, 1}, 8, {0, 200});
    MemoryVolume floating({2, 1, 1}, 16, {0, 4000});
    load(reference, floating);

    std::vector<unsigned int> ramp(256);
    for (unsigned int i = 0; i < ramp.size(); ++i) {
        ramp[i] = 255 * i / 256;
    }
    for (GLuint tf : {textures.refTF, textures.floatTF}) {
        EXPECT_EQ(levelParameter(GL_TEXTURE_1D, tf, GL_TEXTURE_WIDTH), 256);
        EXPECT_EQ(levelParameter(GL_TEXTURE_1D, tf, GL_TEXTURE_INTERNAL_FORMAT), GL_LUMINANCE);
        EXPECT_EQ((texelsOf<uint8_t>(GL_TEXTURE_1D, tf, GL_UNSIGNED_BYTE)), ramp);
    }
}

TEST_F(VolumeTextures, KeepsTheMapOfEachVolume) {
    MemoryVolume reference({3, 1, 1}, 16, {0, 1, 2});
    MemoryVolume floating({4, 1, 1}, 16, {10, 10, 20, 30});
    load(reference, floating);

    const unsigned int* mapRef = Access::mapRef(renderer);
    const unsigned int* mapFloat = Access::mapFloat(renderer);
    ASSERT_NE(mapRef, nullptr);
    ASSERT_NE(mapFloat, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(mapRef, mapRef + 3),
              (std::vector<unsigned int>{0, 32767, 65535}));
    EXPECT_EQ(mapFloat[9], 0u);
    EXPECT_EQ(mapFloat[10], 0u);
    EXPECT_EQ(mapFloat[20], 32767u);
    EXPECT_EQ(mapFloat[30], 65535u);
}

// The maps and textures of a first load are released, not leaked, when the volumes are loaded
// again.
TEST_F(VolumeTextures, LoadingAgainReplacesTheMapsAndTextures) {
    MemoryVolume first({2, 1, 1}, 16, {0, 5});
    load(first, first);
    const LiveObjects afterFirstLoad = liveObjects();
    MemoryVolume second({3, 1, 1}, 16, {0, 1, 2});
    load(second, second);

    EXPECT_EQ(Access::mapRef(renderer)[1], 32767u);
    EXPECT_EQ(Access::mapFloat(renderer)[2], 65535u);
    EXPECT_EQ(levelParameter(GL_TEXTURE_3D, textures.refTexture, GL_TEXTURE_WIDTH), 3);
    EXPECT_EQ(liveObjects(), afterFirstLoad);
}

// --- The noise threshold -------------------------------------------------------------------

// A reference volume of distinct values, as its record would hold them.
struct ThresholdVolume {
    uint16_t dims[3];
    int nbitsalloc;
    std::vector<int> values;
};

std::vector<int> zeroToNinetyNine() {
    std::vector<int> values(100);
    std::iota(values.begin(), values.end(), 0);
    return values;
}

const ThresholdVolume kZeroTo99{{10, 10, 1}, 16, zeroToNinetyNine()};
const ThresholdVolume kZeroTo99Bytes{{10, 10, 1}, 8, zeroToNinetyNine()};
// 0 then nothing up to 23: entry 23 lies below every sample but the first.
const ThresholdVolume kGapAbove0{{2, 2, 1}, 16, {0, 40, 50, 60}};
// Every value below the start threshold.
const ThresholdVolume kBelow23{{2, 2, 1}, 16, {5, 10, 15, 20}};
const ThresholdVolume kFive{{5, 1, 1}, 16, {3, 10, 23, 40, 99}};
const ThresholdVolume kHounsfield{{5, 1, 1}, 16, {-1024, -10, 23, 100, 3071}};
const ThresholdVolume kNegativeBelow23{{3, 1, 1}, 16, {-100, -50, 10}};
const ThresholdVolume kThreeBytes{{3, 1, 1}, 8, {0, 10, 20}};

struct ThresholdCase {
    std::string name;
    ThresholdVolume volume;
    bool setAfterLoad;
    int threshold;
    float expected;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) {
    *os << c.name;
}

class NoiseThreshold : public VolumeTextures, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(NoiseThreshold, IsTheNormalizedEqualizedValueOfTheThresholdSample) {
    const ThresholdCase& c = GetParam();
    MemoryVolume reference(c.volume.dims, c.volume.nbitsalloc, c.volume.values);
    MemoryVolume floating({1, 1, 1}, 16, {0});
    load(reference, floating);
    if (c.setAfterLoad) {
        renderer.setThreshold(c.threshold);
    }
    EXPECT_EQ(Access::refThreshold(renderer), c.expected);
}

float ratio(double entry, double top) {
    return float(entry / top);
}

// Rows without setThreshold give the start threshold of the loader.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    StartAndSet, NoiseThreshold,
    testing::Values(
        ThresholdCase{"StartAt23", kZeroTo99, false, 0, ratio(15225, 65535)},
        ThresholdCase{"StartAt23Bytes", kZeroTo99Bytes, false, 0, ratio(59, 255)},
        ThresholdCase{"StartBelowSmallestPresent", kGapAbove0, false, 0, 0.0f},
        // Not the top entry, which would hide everything.
        ThresholdCase{"StartBelowEveryValue", kBelow23, false, 0, 0.0f},
        ThresholdCase{"StartSigned", kHounsfield, false, 0, ratio(32767, 65535)},
        ThresholdCase{"StartSignedBelow23", kNegativeBelow23, false, 0, 0.0f},
        ThresholdCase{"Set23KeepsTheStart", kZeroTo99, true, 23, ratio(15225, 65535)},
        ThresholdCase{"SetBelowSmallestPresent", kFive, true, 0, 0.0f},
        ThresholdCase{"SetNegative", kFive, true, -5, 0.0f},
        ThresholdCase{"SetUmax", kFive, true, 99, 1.0f},
        ThresholdCase{"SetAboveUmax", kFive, true, 1000, 1.0f},
        // Taken as a 16-bit index this would wrap round to the entry of 23.
        ThresholdCase{"SetBeyond16Bits", kFive, true, 65536 + 23, 1.0f},
        ThresholdCase{"SetSignedSample", kHounsfield, true, -10, ratio(16383, 65535)},
        ThresholdCase{"SetBelowSignedUmin", kHounsfield, true, -2000, 0.0f},
        ThresholdCase{"SetAboveSignedUmax", kHounsfield, true, 5000, 1.0f},
        ThresholdCase{"SetByteSample", kThreeBytes, true, 10, ratio(127, 255)},
        ThresholdCase{"SetAboveByteUmax", kThreeBytes, true, 300, 1.0f}),
    [](const testing::TestParamInfo<ThresholdCase>& info) { return info.param.name; });
// clang-format on

TEST_F(VolumeTextures, StartThresholdOfTheWorkedExampleReadsMapEntry23) {
    MemoryVolume reference({10, 10, 1}, 16, zeroToNinetyNine());
    MemoryVolume floating({1, 1, 1}, 16, {0});
    load(reference, floating);
    EXPECT_EQ(Access::mapRef(renderer)[23], 15225u);
    EXPECT_NEAR(Access::refThreshold(renderer), 0.2323186, 1e-7);
}

} // namespace
