#pragma once

#include "base/vmath.h"
#include "dicom_fixture.h"
#include "spatial_registration_fixture.h"

#include <string>

// One object defined in patient millimetres (LPS) and sampled into DICOM volumes on any grid,
// so that two volumes on different grids show it at the same place of the patient: what the
// registration tests and the bundled phantom pair are made of.
namespace quorlyn_phantom {

// A ball whose value falls from full to nothing over a soft edge, so that the surface at any
// level is a sphere about the same centre however coarse the grid that samples it.
struct Ball {
    double centre[3];
    double radius; // where the value is half the full value
};

// Three balls of different sizes, none on a plane of symmetry of another: a misplaced,
// mirrored or turned volume cannot show them where they belong.
extern const Ball kBalls[3];
// Width of the soft edge in millimetres, wider than the coarsest grid the tests use.
extern const double kEdgeWidth;
// The value at the middle of a ball.
extern const int kFullValue;

// The object's value at a point of the patient.
int valueAt(const double point[3]);

// A grid of samples in the patient frame as a DICOM file describes it: sample (i, j, k) is
// centred at origin + i * spacing[0] * row + j * spacing[1] * column + k * spacing[2] * normal,
// with row and column the two halves of directions and normal their cross product.
struct Grid {
    uint16_t columns;
    uint16_t rows;
    uint16_t frames;
    double spacing[3];
    double origin[3];
    double directions[6];
};

// Grids that cover the object from about -60 to 60 mm on every axis, each with its own
// spacings, sample counts, origin and orientation: the reference of the pairs, and floating
// grids across the sagittal and coronal planes and with a flipped axis.
extern const Grid kAxialReference;
extern const Grid kSagittal;
extern const Grid kCoronal;
extern const Grid kAxialRowsRightToLeft;

// The position of sample (i, j, k) of the grid.
void samplePosition(const Grid& grid, int i, int j, int k, double position[3]);

// The object sampled on the grid as 16-bit samples, each the value at
// objectFromPatient * (sample position), with the given Frame of Reference UID (none when
// empty).  A volume of a patient moved by the rigid map T, as a registration that maps
// points of the first volume to the second (fixed to moving) would find it, takes T's inverse.
quorlyn_fixture::DicomFixture sampledPhantom(const Grid& grid,
                                             const vmath::Matrix4<double>& objectFromPatient,
                                             const std::string& frameOfReferenceUid);

// A rigid map as ITK's Euler3DTransform gives it: turns about the x, y and z axes through
// `centre` (radians; the turn about y acts first, then x, then z), then a translation (mm).
struct EulerRigid {
    double angles[3];
    double translation[3];
    double centre[3];
};

vmath::Matrix4<double> mapOf(const EulerRigid& rigid);

// The text of an ITK transform file holding the rigid map, and of one holding the identity.
std::string itkFileText(const EulerRigid& rigid);
// The text of elastix's transform parameter file holding the same rigid map, as elastix writes
// the result of a rigid registration, starting from the transform of `initialFile`.
std::string elastixFileText(const EulerRigid& rigid,
                            const std::string& initialFile = "NoInitialTransform");
// The same file in TOML, as elastix writes it when asked for that format.
std::string elastixTomlText(const EulerRigid& rigid);
// The same rigid map as elastix writes it in two stages: an initial translation by `shift`, then
// a rigid stage whose file starts from the translation's file, named `initialFile`.
struct ElastixStages {
    std::string translation;
    std::string rigid;
};
ElastixStages elastixStagesText(const EulerRigid& rigid, const double shift[3],
                                const std::string& initialFile);
// The bytes of ITK's binary (MATLAB) transform file holding the same rigid map.
std::string itkMatlabBytes(const EulerRigid& rigid);
// The bytes of ITK's HDF5 transform file holding the same rigid map.
std::string itkHdf5Bytes(const EulerRigid& rigid);
// A DICOM Spatial Registration object in the reference volume's frame that registers the
// floating volume's frame to it with the same rigid map.
quorlyn_fixture::SpatialRegistrationFixture spatialRegistrationOf(const EulerRigid& rigid,
                                                                  const std::string& referenceFrame,
                                                                  const std::string& floatingFrame);
std::string itkIdentityText();

// A turn of a few degrees about each axis through a point off the middle, and a shift of
// several millimetres: what a registration of two sessions typically finds.
extern const EulerRigid kSessionMovement;

} // namespace quorlyn_phantom
