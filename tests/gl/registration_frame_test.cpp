// Volumes on different grids placed by their geometry: one object defined in patient
// millimetres, sampled into an axial reference and a floating volume of other spacings,
// origins, sample counts and orientation, both written as DICOM files and imported through the
// real import.  With the ITK file that relates them, the frame that shows only the reference
// (blending factor 0) and the frame that shows only the floating volume (factor 1) must show
// every ball of the object at the same place, within one pixel of a 600 x 600 frame.

#include "frame_fixture.h"
#include "gl_context.h"
#include "import_run.h"
#include "patient_phantom.h"
#include "picture_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace quorlyn_test;
using quorlyn_phantom::Grid;

namespace {

const int kSize = 600;

// A pixel counts as lit above this level (of 255), low enough to take in a ball's soft edge.
const int kLit = 16;

// The centres of a ball's picture in the two frames.  Both volumes sample the same soft-edged
// balls, so each frame shows a disc about the ball's projected centre, whatever size each
// volume's transfer function gives it: one pixel covers about 0.2 mm here, so a half-sample
// slip (1.3 to 2 mm) or an origin left at the unflipped end moves a disc by several pixels.
const double kSamePlace = 1.0;
// The reference frame against the ball's centre projected by hand: the disc's edges fall on
// the sampling lattice of the rays, which quantizes them by about a pixel.
const double kWhereExpected = 2.0;

struct Centre {
    double x;
    double y; // rows from the top
};

struct Disc {
    bool lit;
    Centre centre;
};

// Window position of a patient point seen from the start view, computed by hand from the axial
// reference grid: sample k's centre is at index position k + 0.5.
Centre projected(const double point[3], const VolumeRecord& reference,
                 const float scaleFactors[2]) {
    const Grid& grid = quorlyn_phantom::kAxialReference;
    double index[2];
    for (int axis = 0; axis < 2; ++axis) {
        index[axis] = (point[axis] - grid.origin[axis]) / grid.spacing[axis] + 0.5;
    }
    const double x = windowPosition(index[0], reference.dims[0], scaleFactors[0], kSize);
    const double fromBottom = windowPosition(index[1], reference.dims[1], scaleFactors[1], kSize);
    return {x, kSize - fromBottom};
}

// The middle of the light around where a ball should be: the centroid of the levels above
// kLit within the square, which averages out the ray sampling's noise at a faint disc's rim.
Disc discAround(const Picture& picture, const Centre& around, double halfSide) {
    const int x0 = std::max(0, int(std::floor(around.x - halfSide)));
    const int y0 = std::max(0, int(std::floor(around.y - halfSide)));
    const int x1 = std::min(picture.width, int(std::ceil(around.x + halfSide)));
    const int y1 = std::min(picture.height, int(std::ceil(around.y + halfSide)));
    double weight = 0.0, sumX = 0.0, sumY = 0.0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double above = std::max(0, picture.level(x, y) - kLit);
            weight += above;
            // A pixel's centre lies half a pixel in from its corner.
            sumX += above * (x + 0.5);
            sumY += above * (y + 0.5);
        }
    }
    return {weight > 0.0, {sumX / std::max(weight, 1.0), sumY / std::max(weight, 1.0)}};
}

// How the registration reaches the renderer: ITK's text file or its binary (MATLAB) file.
enum class TransformFile { Text, Matlab };

struct PairCase {
    const char* name;
    const Grid* floatingGrid;
    bool moved; // the floating volume sampled from the patient moved by kSessionMovement
    TransformFile file = TransformFile::Text;
};

std::string transformFileOf(const PairCase& c) {
    if (!c.moved) {
        return quorlyn_phantom::itkIdentityText();
    }
    return c.file == TransformFile::Text
               ? quorlyn_phantom::itkFileText(quorlyn_phantom::kSessionMovement)
               : quorlyn_phantom::itkMatlabBytes(quorlyn_phantom::kSessionMovement);
}

void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.name;
}

class PhantomPair : public testing::TestWithParam<PairCase> {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(sizeWindow(kSize, kSize)); }
};

const char* const kSharedFrame = "1.2.826.0.1.3680043.9.7539.3.1";

void importPhantom(const std::string& path, const Grid& grid,
                   const vmath::Matrix4<double>& objectFromPatient, ImportRun* run) {
    ASSERT_TRUE(quorlyn_fixture::writeDicom(
        path, quorlyn_phantom::sampledPhantom(grid, objectFromPatient, kSharedFrame)));
    importInto(path, run);
    ASSERT_EQ(run->result, 1) << run->err;
}

TEST_P(PhantomPair, ShowsEveryBallAtTheSamePlaceFromBothVolumes) {
    const PairCase& c = GetParam();
    quorlyn_fixture::ScratchDirectory dir;
    const vmath::Matrix4<double> unmoved;
    const vmath::Matrix4<double> movement =
        quorlyn_phantom::mapOf(quorlyn_phantom::kSessionMovement);
    ImportRun reference;
    ImportRun floating;
    importPhantom(dir.file("reference.dcm"), quorlyn_phantom::kAxialReference, unmoved, &reference);
    importPhantom(dir.file("floating.dcm"), *c.floatingGrid, c.moved ? movement.inverse() : unmoved,
                  &floating);
    FrameRenderer renderer(reference.record, floating.record, kSize, kSize, transformFileOf(c));
    renderer.blend(0.0f);
    const Picture referenceFrame = renderer.frame();
    renderer.blend(1.0f);
    const Picture floatingFrame = renderer.frame();

    const std::vector<float> scale =
        quorRender3DTestAccess::acquisition(renderer.get()).refScaleFactors;
    const double pixelsPerMm = kSize * scale[0] / (reference.record.dims[0] * 3.0);
    for (const quorlyn_phantom::Ball& ball : quorlyn_phantom::kBalls) {
        const Centre expected = projected(ball.centre, reference.record, scale.data());
        const double halfSide =
            (ball.radius + quorlyn_phantom::kEdgeWidth / 2) * pixelsPerMm + 12.0;
        const Disc inReference = discAround(referenceFrame, expected, halfSide);
        const Disc inFloating = discAround(floatingFrame, expected, halfSide);
        ASSERT_TRUE(inReference.lit && inFloating.lit)
            << "ball of radius " << ball.radius << "; pictures saved as "
            << savePicture(referenceFrame, "pair_reference") << " and "
            << savePicture(floatingFrame, "pair_floating");
        EXPECT_NEAR(inReference.centre.x, expected.x, kWhereExpected) << ball.radius;
        EXPECT_NEAR(inReference.centre.y, expected.y, kWhereExpected) << ball.radius;
        const bool samePlace =
            std::fabs(inFloating.centre.x - inReference.centre.x) <= kSamePlace &&
            std::fabs(inFloating.centre.y - inReference.centre.y) <= kSamePlace;
        EXPECT_TRUE(samePlace) << "ball of radius " << ball.radius << " at ("
                               << inReference.centre.x << ", " << inReference.centre.y
                               << ") in the reference frame, (" << inFloating.centre.x << ", "
                               << inFloating.centre.y
                               << ") in the floating frame; pictures saved as "
                               << savePicture(referenceFrame, "pair_reference") << " and "
                               << savePicture(floatingFrame, "pair_floating");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, PhantomPair,
    testing::Values(
        PairCase{"Sagittal", &quorlyn_phantom::kSagittal, false},
        PairCase{"Coronal", &quorlyn_phantom::kCoronal, false},
        PairCase{"AxialRowsRightToLeft", &quorlyn_phantom::kAxialRowsRightToLeft, false},
        PairCase{"SagittalMoved", &quorlyn_phantom::kSagittal, true},
        PairCase{"CoronalMoved", &quorlyn_phantom::kCoronal, true},
        PairCase{"AxialRowsRightToLeftMoved", &quorlyn_phantom::kAxialRowsRightToLeft, true},
        PairCase{"SagittalMovedByABinaryTransformFile", &quorlyn_phantom::kSagittal, true,
                 TransformFile::Matlab}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

} // namespace
