/*
 * Draws an object of three soft-edged balls on arbitrary grids and writes a rigid movement in
 * several transform formats, so that images and files can be checked against one known geometry.
 * sampledPhantom turns each grid index into a patient position, maps it into the object and stores
 * the value found there. mapOf makes the matrix of an EulerRigid, while the text and binary
 * writers give its angles, translation and centre as plain parameters. The order of turns in mapOf
 * and the parameter order, angles before translation, must stay in step across these writers.
 */
#include "patient_phantom.h"

#include "itk_hdf5_file.h"
#include "matlab_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace quorlyn_phantom {

// The balls stay apart even with their ramps: the closest two, the second and third, have centres
// 44.1 mm apart and reach 17 and 14 mm.
const Ball kBalls[3] = {
    {{-22.0, -18.0, 6.0}, 16.0},
    {{24.0, -12.0, -8.0}, 12.0},
    {{4.0, 26.0, 2.0}, 9.0},
};
// Half of the ramp lies on each side of the surface: a ball of radius 16 is full up to 11 mm from
// its centre and gone from 21 mm on.
const double kEdgeWidth = 10.0;
const int kFullValue = 1000;

// Sample counts and spacings: columns, rows, frames.  Row direction, then column direction.
const Grid kAxialReference = {
    40, 40, 36, {3.0, 3.0, 3.5}, {-58.5, -58.5, -61.25}, {1, 0, 0, 0, 1, 0}};
// Rows towards posterior, columns towards inferior, frames towards the right.
const Grid kSagittal = {48, 44, 34, {2.6, 2.8, 3.6}, {60.0, -62.0, 60.0}, {0, 1, 0, 0, 0, -1}};
// Rows towards the left, columns towards inferior, frames towards posterior.
const Grid kCoronal = {36, 34, 30, {3.5, 3.8, 4.2}, {-61.0, -63.0, 64.0}, {1, 0, 0, 0, 0, -1}};
// Rows towards the right, columns towards posterior, frames towards inferior.
const Grid kAxialRowsRightToLeft = {
    44, 38, 32, {2.9, 3.3, 4.0}, {63.0, -62.0, 62.0}, {-1, 0, 0, 0, 1, 0}};

// The nine numbers are non-zero and distinct, so swapping two, dropping one or flipping a sign
// gives a different movement.
const EulerRigid kSessionMovement = {{0.10, -0.15, 0.20}, {6.0, -4.0, 9.0}, {5.0, -3.0, 8.0}};

namespace {

double distance(const double a[3], const double b[3]) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Full inside, nothing outside, a straight ramp of kEdgeWidth across the surface.
double ballShare(const Ball& ball, const double point[3]) {
    const double share = 0.5 + (ball.radius - distance(point, ball.centre)) / kEdgeWidth;
    return std::clamp(share, 0.0, 1.0);
}

// Matrix4 is addressed as at(column, row), with the translation in column 3. `mapped` must not be
// the same array as `point`, which is still read after the first component is written.
void mapPoint(const vmath::Matrix4<double>& map, const double point[3], double mapped[3]) {
    for (int r = 0; r < 3; ++r) {
        mapped[r] = map.at(0, r) * point[0] + map.at(1, r) * point[1] + map.at(2, r) * point[2] +
                    map.at(3, r);
    }
}

} // namespace

int valueAt(const double point[3]) {
    double share = 0.0;
    for (const Ball& ball : kBalls) {
        // The largest share wins instead of the sum, so the value stays within 0 to kFullValue
        // even if balls are moved to overlap.
        share = std::max(share, ballShare(ball, point));
    }
    return static_cast<int>(std::lround(share * kFullValue));
}

void samplePosition(const Grid& grid, int i, int j, int k, double position[3]) {
    const double* row = grid.directions;
    const double* column = grid.directions + 3;
    // Frames advance along row x column, so the directions alone decide which way the stack runs:
    // for kSagittal, (0, 1, 0) x (0, 0, -1) = (-1, 0, 0), towards the right.
    const double normal[3] = {row[1] * column[2] - row[2] * column[1],
                              row[2] * column[0] - row[0] * column[2],
                              row[0] * column[1] - row[1] * column[0]};
    // The origin is the position of sample (0, 0, 0) itself. On kAxialReference the last sample
    // (39, 39, 35) falls on (58.5, 58.5, 61.25), the mirror image of the first, so that grid is
    // centred on zero.
    for (int c = 0; c < 3; ++c) {
        position[c] = grid.origin[c] + i * grid.spacing[0] * row[c] +
                      j * grid.spacing[1] * column[c] + k * grid.spacing[2] * normal[c];
    }
}

quorlyn_fixture::DicomFixture sampledPhantom(const Grid& grid,
                                             const vmath::Matrix4<double>& objectFromPatient,
                                             const std::string& frameOfReferenceUid) {
    quorlyn_fixture::DicomFixture fixture;
    fixture.columns = grid.columns;
    fixture.rows = grid.rows;
    fixture.frames = grid.frames;
    std::copy(grid.spacing, grid.spacing + 3, fixture.spacing);
    std::copy(grid.origin, grid.origin + 3, fixture.origin);
    std::copy(grid.directions, grid.directions + 6, fixture.directions);
    std::vector<uint16_t> words;
    words.reserve(size_t(grid.columns) * grid.rows * grid.frames);
    // Columns run fastest, then rows, then frames, the order in which DICOM stores pixels.
    for (int k = 0; k < grid.frames; ++k) {
        for (int j = 0; j < grid.rows; ++j) {
            for (int i = 0; i < grid.columns; ++i) {
                double position[3];
                double objectPoint[3];
                samplePosition(grid, i, j, k, position);
                // The map takes patient points to the object, not the reverse: the grid stays
                // where it is and the object is looked up at the mapped place.
                mapPoint(objectFromPatient, position, objectPoint);
                words.push_back(static_cast<uint16_t>(valueAt(objectPoint)));
            }
        }
    }
    fixture.pixelBytes = quorlyn_fixture::littleEndianWords(words);
    // Without a UID the element is left out altogether instead of being written empty.
    if (!frameOfReferenceUid.empty()) {
        fixture.elements.push_back({0x0020, 0x0052, "UI", frameOfReferenceUid});
    }
    return fixture;
}

namespace {

// The right-handed turn by `angle` about the unit vector `axis` (Rodrigues' formula).
vmath::Matrix4<double> turnAbout(const double axis[3], double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Only the 3 x 3 part is set below, so this relies on a new Matrix4 being the identity; shift
    // does too.
    vmath::Matrix4<double> turn;
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            const int k = 3 - r - col; // the third axis, where r and col differ
            // The sign follows the cross-product matrix: row 0, column 1 gets -axis[2] and row 1,
            // column 0 gets +axis[2]. On the diagonal k can be 3 or -1, so the axis must not be
            // read there.
            const double cross = r == col ? 0.0 : ((col - r + 3) % 3 == 1 ? -1.0 : 1.0) * axis[k];
            turn.at(col, r) = (r == col ? c : 0.0) + (1 - c) * axis[r] * axis[col] + s * cross;
        }
    }
    return turn;
}

vmath::Matrix4<double> shift(const double by[3], double sign) {
    vmath::Matrix4<double> moved;
    for (int r = 0; r < 3; ++r) {
        moved.at(3, r) = sign * by[r];
    }
    return moved;
}

} // namespace

vmath::Matrix4<double> mapOf(const EulerRigid& rigid) {
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    // Read from right to left: the turn about y acts first, then x, then z. This is the order that
    // "ComputeZYX false" stands for in the files below.
    const vmath::Matrix4<double> rotation = turnAbout(z, rigid.angles[2]) *
                                            turnAbout(x, rigid.angles[0]) *
                                            turnAbout(y, rigid.angles[1]);
    // Turning about the centre means moving it to the origin, turning and moving it back; the
    // translation comes last, so the centre itself lands on centre + translation.
    return shift(rigid.translation, 1.0) * shift(rigid.centre, 1.0) * rotation *
           shift(rigid.centre, -1.0);
}

namespace {

// Each number as the shortest text that reads back as the same double, after `separator`.
std::string numbers(const double* values, int count, const char* separator = " ") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char digits[32];
        const std::to_chars_result written =
            std::to_chars(digits, digits + sizeof(digits), values[i]);
        text += separator + std::string(digits, written.ptr);
    }
    return text;
}

} // namespace

// The fourth fixed parameter, 0, is ITK's ComputeZYX flag switched off, matching mapOf.
std::string itkFileText(const EulerRigid& rigid) {
    return "#Insight Transform File V1.0\n#Transform 0\n"
           "Transform: Euler3DTransform_double_3_3\nParameters:" +
           numbers(rigid.angles, 3) + numbers(rigid.translation, 3) +
           "\nFixedParameters:" + numbers(rigid.centre, 3) + " 0\n";
}

// `initialFile` goes between the quotes as it is, without escaping; "NoInitialTransform" means
// that no other file comes first.
std::string elastixFileText(const EulerRigid& rigid, const std::string& initialFile) {
    return "(Transform \"EulerTransform\")\n(NumberOfParameters 6)\n(TransformParameters" +
           numbers(rigid.angles, 3) + numbers(rigid.translation, 3) +
           ")\n(InitialTransformParametersFileName \"" + initialFile +
           "\")\n"
           "(UseBinaryFormatForTransformationParameters \"false\")\n"
           "(HowToCombineTransforms \"Compose\")\n\n// Image specific\n"
           "(FixedImageDimension 3)\n(MovingImageDimension 3)\n"
           "(FixedInternalImagePixelType \"float\")\n(MovingInternalImagePixelType \"float\")\n"
           "(UseDirectionCosines \"true\")\n\n// EulerTransform specific\n"
           "(CenterOfRotationPoint" +
           numbers(rigid.centre, 3) + ")\n(ComputeZYX \"false\")\n";
}

std::string elastixTomlText(const EulerRigid& rigid) {
    // elastix writes its lists as TOML arrays, its truth values bare.
    const std::string parameters =
        numbers(rigid.angles, 3, ", ") + numbers(rigid.translation, 3, ", ");
    const std::string centre = numbers(rigid.centre, 3, ", ");
    // substr(2) drops the ", " that numbers puts before the first value, which would break the
    // TOML array.
    return "Transform = \"EulerTransform\"\nNumberOfParameters = 6\nTransformParameters = [" +
           parameters.substr(2) +
           "]\nInitialTransformParameterFileName = \"NoInitialTransform\"\n"
           "UseBinaryFormatForTransformationParameters = false\n"
           "HowToCombineTransforms = \"Compose\"\nFixedImageDimension = 3\n"
           "MovingImageDimension = 3\nFixedInternalImagePixelType = \"float\"\n"
           "MovingInternalImagePixelType = \"float\"\nUseDirectionCosines = true\n"
           "CenterOfRotationPoint = [" +
           centre.substr(2) + "]\nComputeZYX = false\n";
}

ElastixStages elastixStagesText(const EulerRigid& rigid, const double shift[3],
                                const std::string& initialFile) {
    // rigid(x) = rigid'(x + shift) for the rigid map whose translation is t - R shift.
    const vmath::Matrix4<double> map = mapOf(rigid);
    // With R the rotation and t the translation, t - R shift cancels what the first stage adds.
    // Without any turn, a translation of (6, -4, 9) and a shift of (1, 2, 3) leave (5, -6, 6).
    EulerRigid afterShift = rigid;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            afterShift.translation[r] -= map.at(c, r) * shift[c];
        }
    }
    const std::string translation =
        "(Transform \"TranslationTransform\")\n(NumberOfParameters 3)\n(TransformParameters" +
        numbers(shift, 3) +
        ")\n(InitialTransformParametersFileName \"NoInitialTransform\")\n"
        "(HowToCombineTransforms \"Compose\")\n\n// Image specific\n"
        "(FixedImageDimension 3)\n(MovingImageDimension 3)\n(UseDirectionCosines \"true\")\n";
    // The second file names the first as its initial transform, and "Compose" applies that one
    // first; `initialFile` therefore has to be the name under which the translation is saved.
    return {translation, elastixFileText(afterShift, initialFile)};
}

// Same values and order as itkFileText, in the default layout of little-endian doubles.
std::string itkMatlabBytes(const EulerRigid& rigid) {
    const std::vector<double> parameters = {rigid.angles[0],      rigid.angles[1],
                                            rigid.angles[2],      rigid.translation[0],
                                            rigid.translation[1], rigid.translation[2]};
    return quorlyn_fixture::matlabTransform("Euler3DTransform_double_3_3", parameters,
                                            {rigid.centre[0], rigid.centre[1], rigid.centre[2], 0});
}

// A single entry without a composite around it, so its parameters lie directly in group 0.
std::string itkHdf5Bytes(const EulerRigid& rigid) {
    return quorlyn_fixture::itkHdf5Transform(
        {{"Euler3DTransform_double_3_3",
          {rigid.angles[0], rigid.angles[1], rigid.angles[2], rigid.translation[0],
           rigid.translation[1], rigid.translation[2]},
          {rigid.centre[0], rigid.centre[1], rigid.centre[2], 0}}});
}

quorlyn_fixture::SpatialRegistrationFixture
spatialRegistrationOf(const EulerRigid& rigid, const std::string& referenceFrame,
                      const std::string& floatingFrame) {
    // The object takes floating points to the reference frame: the inverse of the rigid map.
    const vmath::Matrix4<double> floatingToReference = mapOf(rigid).inverse();
    double rowByRow[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // DICOM wants the matrix row by row, hence the swapped indices. Adding 0.0 turns a
            // negative zero into a plain one, so the text shows no "-0".
            rowByRow[r * 4 + c] = floatingToReference.at(c, r) + 0.0;
        }
    }
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    quorlyn_fixture::SpatialRegistrationFixture object;
    object.frameOfReferenceUid = referenceFrame;
    // The reference frame is listed too, with the identity, since its points are already where
    // they belong.
    object.frames = {{referenceFrame, {{quorlyn_fixture::matrixText(identity), "RIGID"}}},
                     {floatingFrame, {{quorlyn_fixture::matrixText(rowByRow), "RIGID"}}}};
    return object;
}

// The identity has no parameters, yet both keys are still written, with empty lists.
std::string itkIdentityText() {
    return "#Insight Transform File V1.0\n#Transform 0\nTransform: IdentityTransform_double_3\n"
           "Parameters: \nFixedParameters: \n";
}

} // namespace quorlyn_phantom
