#pragma once

#include "dicom_fixture.h"
#include "patient_phantom.h"

#include <string>

// A head defined in patient millimetres (LPS, the head's middle near the origin) with the values
// three modalities would measure in it: CT in Hounsfield units, PET activity in Bq/ml and MR
// magnitude.  Scalp, skull, brain with grey and white matter and ventricles, eyes, a nose, a jaw
// with teeth, a neck with its spine, and a few hot lesions that only PET shows: enough anatomy for
// a look to show surfaces and for a test to know what each region must look like.
namespace quorlyn_phantom {

// Values at a point of the patient, without noise.
double headHounsfield(const double point[3]);
double headActivity(const double point[3]);
double headMagnitude(const double point[3]);

// Known values of the regions, for tests.
namespace head {
constexpr double kAir = -1000.0;
constexpr double kSoftTissue = 40.0;
constexpr double kSkull = 1300.0;
constexpr double kBodyActivity = 1500.0; // Bq/ml
constexpr double kLesionActivity = 40000.0;
} // namespace head

// A hot lesion: activity `activity` within `radius` of `centre`.
struct Lesion {
    double centre[3];
    double radius;
    double activity;
};
extern const Lesion kLesions[3];

// Where the head lies: the outer surface of the scalp is the ellipsoid about kHeadCentre with
// these semi-axes (above the jaw), so that tests can aim at skin, skull and air.
extern const double kHeadCentre[3];
extern const double kScalpSemiAxes[3];

// The grids of the bundled pair: an axial CT of 1.8 x 1.8 x 2.2 mm and a coarser PET of 4 mm
// whose grid is shifted against the CT's.
extern const Grid kHeadCtGrid;
extern const Grid kHeadPetGrid;

// The same grid with `factor` times fewer samples along each axis over the same extent, for
// tests that need the head small.
Grid coarserGrid(const Grid& grid, int factor);

// How a CT stores its Hounsfield units: unsigned 12-bit samples with Rescale Intercept -1024, as
// most scanners write them, or signed samples with intercept 0.
enum class CtStorage { UnsignedWithIntercept, SignedWithoutIntercept };

// The head sampled on `grid` (each sample the mean of 2 x 2 x 2 points within it, as a detector
// averages), with Gaussian noise of `noiseHounsfield` drawn from `seed`.  Modality CT, CT Image
// Storage, in the Frame of Reference `frame`.
quorlyn_fixture::DicomFixture sampledHeadCt(const Grid& grid, CtStorage storage,
                                            double noiseHounsfield, unsigned seed,
                                            const std::string& frame);

// The head's activity on `grid` (each sample the mean of 3 x 3 x 3 points, the blur of a PET's
// coarse resolution), with noise of about 8 %, stored as 16-bit samples under one Rescale Slope
// (Units BQML).  Modality PT, PET Image Storage.
quorlyn_fixture::DicomFixture sampledHeadPet(const Grid& grid, unsigned seed,
                                             const std::string& frame);

// The head's MR magnitude on `grid`, the magnitude of the signal plus complex Gaussian noise of
// `noiseSigma` (Rician: positive everywhere, about 1.25 sigma in the background).  Modality MR.
quorlyn_fixture::DicomFixture sampledHeadMr(const Grid& grid, double noiseSigma, unsigned seed,
                                            const std::string& frame);

// Elements that make each slice of a series its own instance: SOP Instance UID and Instance
// Number, for quorlyn_fixture::writeSeries.
std::vector<quorlyn_fixture::Element> instanceOfSlice(const std::string& seriesTag, size_t slice);

} // namespace quorlyn_phantom
