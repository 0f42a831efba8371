// Volumes with more slices than the GL's largest 3D texture: each is averaged along z to fit
// and said so on standard error, and the frame shows what the same phantom acquired with half
// as many slices shows.  The phantoms fill a 64 mm cube: 64 x 64 samples of 1 mm, and 2100 or
// 1050 slices across the same 64 mm.

#include "frame_fixture.h"
#include "gl_context.h"
#include "picture_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace quorlyn_test;

namespace {

const int kSize = 96;
const int kColumns = 64;
const int kSlices = 2100;
const int kHalfSlices = 1050;
const double kSide = 64.0;
const int kShape = 1000;

using Millimetres = std::array<double, 3>;

// A phantom of `slices` slices: kShape where the sample's centre lies inside the shape,
// positions in mm from the cube's corner, else 0.  Two values only: both counts equalize
// them alike (0 to 0, kShape to the top), so only the sampling tells the volumes apart.
MemoryVolume phantom(int slices, const std::function<bool(const Millimetres&)>& inside) {
    const Dims dims = {kColumns, kColumns, slices};
    const double sliceSpacing = kSide / slices;
    std::vector<int> values;
    values.reserve(size_t(kColumns) * size_t(kColumns) * size_t(slices));
    for (int z = 0; z < slices; ++z) {
        for (int y = 0; y < kColumns; ++y) {
            for (int x = 0; x < kColumns; ++x) {
                const Millimetres at = {x + 0.5, y + 0.5, (z + 0.5) * sliceSpacing};
                values.push_back(inside(at) ? kShape : 0);
            }
        }
    }
    return recordOf(dims, values, 16, {1.0, 1.0, sliceSpacing});
}

bool inBall(const Millimetres& at) {
    const double dx = at[0] - 30, dy = at[1] - 34, dz = at[2] - 36;
    return dx * dx + dy * dy + dz * dz <= 18.0 * 18.0;
}

bool inSlab(const Millimetres& at) {
    return at[0] >= 8 && at[0] <= 40 && at[1] >= 12 && at[1] <= 28 && at[2] >= 10 && at[2] <= 22;
}

std::string reductionLine(const char* volume) {
    return std::string(volume) +
           " volume: averaged along z from 2100 to 1050 samples to fit the GL's largest 3D "
           "texture (2048 samples per axis)\n";
}

struct ReductionCase {
    std::string name;
    // The floating volume's slices; the reference has 2100.
    int floatingSlices;
    // The registration of the pair, in the volumes' own sample indices, and of the pair built
    // with 1050 reference and floating slices.
    const char* matrix;
    const char* halfMatrix;
    std::string expectedLines;
};

void PrintTo(const ReductionCase& c, std::ostream* os) {
    *os << c.name;
}

struct View {
    const char* name;
    float ax, ay, az;
};

// Looking along z, and turned so that z runs up the window.
const View kViews[] = {{"AlongZ", 0, 0, 0}, {"ZUpwards", 90, 0, 0}};

// The averaged volume differs from the one sampled at 1050 slices only in the slices that the
// shapes' surfaces cross, where an average of in and out stands for one sample that is either;
// that moves where a ray's opacity builds up by a fraction of a slice.  Measured: at most 9
// levels, 0.25 on average; twice that is allowed.  Counting the volume's own slices for the
// step's extinction, or leaving the registration between the volumes' own indices, costs
// 20 to 150 levels and a mean of 0.4 to 14.
const quorlyn_picture::Tolerance kCoarserSampling{18, 0.5};

class VolumeReduction : public testing::TestWithParam<ReductionCase> {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(sizeWindow(kSize, kSize)); }
    void SetUp() override {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
        if (largest >= kSlices || largest < kHalfSlices) {
            GTEST_SKIP() << "the GL's 3D textures hold " << largest
                         << " samples per axis: 2100 slices must be halved to fit";
        }
    }
};

TEST_P(VolumeReduction, ShowsTheVolumeAsIfSampledAtHalfTheSlices) {
    const ReductionCase& c = GetParam();
    MemoryVolume reference = phantom(kSlices, inBall);
    MemoryVolume floating = phantom(c.floatingSlices, inSlab);
    MemoryVolume halfReference = phantom(kHalfSlices, inBall);
    MemoryVolume halfFloating = phantom(kHalfSlices, inSlab);

    testing::internal::CaptureStderr();
    FrameRenderer reduced(reference, floating, kSize, kSize, c.matrix);
    const std::string lines = testing::internal::GetCapturedStderr();
    FrameRenderer direct(halfReference, halfFloating, kSize, kSize, c.halfMatrix);

    EXPECT_EQ(lines, c.expectedLines);
    for (const View& view : kViews) {
        reduced->setRotation(view.ax, view.ay, view.az);
        direct->setRotation(view.ax, view.ay, view.az);
        const Picture picture = reduced.frame();
        const Picture expected = direct.frame();
        EXPECT_GT(quorlyn_picture::litFraction(expected, 0, 0, kSize, kSize, 16), 0.1)
            << view.name << ": the phantom must show; saved as "
            << savePicture(expected, std::string(view.name) + "_direct");
        EXPECT_TRUE(picturesMatch(picture, expected, kCoarserSampling, view.name));
    }
}

// The viewer equalizes the samples in place, ahead, and lets them go once uploaded; averaged
// or not, the textures come out as they do from samples kept as they are.
TEST_P(VolumeReduction, DrawsTheSameFromSamplesEqualizedInPlace) {
    const ReductionCase& c = GetParam();
    MemoryVolume reference = phantom(kSlices, inBall);
    MemoryVolume floating = phantom(c.floatingSlices, inSlab);
    VolumeRecord releasedReference = mappedCopy(reference);
    VolumeRecord releasedFloating = mappedCopy(floating);

    testing::internal::CaptureStderr();
    FrameRenderer kept(reference, floating, kSize, kSize, c.matrix);
    FrameRenderer released(releasedReference, releasedFloating, kSize, kSize, c.matrix,
                           {true, true});
    testing::internal::GetCapturedStderr();

    for (const View& view : kViews) {
        kept->setRotation(view.ax, view.ay, view.az);
        released->setRotation(view.ax, view.ay, view.az);
        const Picture expected = kept.frame();
        EXPECT_TRUE(picturesMatch(released.frame(), expected, quorlyn_picture::Tolerance{0, 0.0},
                                  std::string(view.name) + "_released"));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Frame, VolumeReduction,
    testing::Values(
        // Moved by 8 samples along x and 200 slices, that is 100 slices of 1050.
        ReductionCase{"BothVolumes", kSlices,
                      "1 0 0 8\n0 1 0 0\n0 0 1 200\n0 0 0 1\n",
                      "1 0 0 8\n0 1 0 0\n0 0 1 100\n0 0 0 1\n",
                      reductionLine("Reference") + reductionLine("Floating")},
        // Floating slice k lies where reference slice 2k does; at 1050 slices each, on it.
        ReductionCase{"ReferenceOnly", kHalfSlices,
                      "1 0 0 0\n0 1 0 0\n0 0 2 0\n0 0 0 1\n",
                      "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n",
                      reductionLine("Reference")}),
    [](const auto& info) { return info.param.name; });
// clang-format on

} // namespace
