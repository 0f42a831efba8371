/*
 * Turns a map between patient coordinates into a registration between sample indices, holding both
 * directions. The volumes' geometry is folded in first, then the inverse is formed and the pair is
 * checked; only an accepted pair is echoed and returned. A refusal is printed to stderr and gives
 * an empty optional.
 */
#include "registration/patientRegistration.h"

#include "registration/registrationMatrixFile.h"
#include "volume/volumeGeometry.h"

#include <iostream>

namespace {

using Matrix4d = vmath::Matrix4<double>;

// An inverse leaves negative zeros where the map has none, which the echo would print as "-0".
Matrix4d withoutNegativeZeros(const Matrix4d& map) {
    Matrix4d cleared;
    for (int k = 0; k < 16; ++k) {
        // In IEEE arithmetic -0.0 + 0.0 is +0.0, and other values stay as they are.
        cleared.data[k] = map.data[k] + 0.0;
    }
    return cleared;
}

} // namespace

std::optional<Registration> registrationOfPatientMap(const Matrix4d& patientMap,
                                                     const VolumeRecord& reference,
                                                     const VolumeRecord& floating,
                                                     const char* fileKind, const char* path) {
    const std::optional<Matrix4d> indexMap =
        referenceToFloatingIndex(patientMap, reference, floating);
    // Tested before inverse() is called, so that the message can name the file;
    // registrationRefusal's reasons do not.
    if (!indexMap || indexMap->det() == 0.0) {
        std::cerr << fileKind << " " << path
                  << ": the transform and the volumes' geometry relate no sample of one volume "
                     "to a single sample of the other"
                  << std::endl;
        return std::nullopt;
    }
    const Registration registration{*indexMap, withoutNegativeZeros(indexMap->inverse())};
    if (const std::optional<Refusal> refusal = registrationRefusal(registration)) {
        std::cerr << refusal->reason << std::endl;
        return std::nullopt;
    }
    echoRegistrationMatrix(registration.floatingToReference);
    return registration;
}
