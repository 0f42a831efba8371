#include "registration/patientRegistration.h"

#include "volume/volumeGeometry.h"

#include <iostream>

namespace {

using Matrix4d = vmath::Matrix4<double>;

// The registration matrix of a matrix file holds the map from floating to reference index
// positions, row by row: the transpose of the column-major storage.  The inverse leaves
// negative zeros where the map has none, which the echo would print as "-0".
Matrix4d inFileOrder(const Matrix4d& map) {
    Matrix4d fileOrder;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            fileOrder.data[r * 4 + c] = map.at(c, r) + 0.0;
        }
    }
    return fileOrder;
}

} // namespace

std::optional<RegistrationMatrix> registrationOfPatientMap(const Matrix4d& patientMap,
                                                           const VolumeRecord& reference,
                                                           const VolumeRecord& floating,
                                                           const char* fileKind, const char* path) {
    const std::optional<Matrix4d> indexMap =
        referenceToFloatingIndex(patientMap, reference, floating);
    if (!indexMap || indexMap->det() == 0.0) {
        std::cerr << fileKind << " " << path
                  << ": the transform and the volumes' geometry relate no sample of one volume "
                     "to a single sample of the other"
                  << std::endl;
        return std::nullopt;
    }
    const std::optional<RegistrationMatrix> registration =
        registrationOf(inFileOrder(indexMap->inverse()));
    if (registration) {
        echoRegistrationMatrix(registration->matrix);
    }
    return registration;
}
