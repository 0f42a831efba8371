/*
 * Builds the matrix that takes an index position in the reference volume to one in the floating
 * volume. The path goes from reference index to patient space, through the given patient map, then
 * back through the inverse of the floating volume's own index map.
 */
#include "volume/volumeGeometry.h"

#include <cmath>

namespace {

using Matrix4d = vmath::Matrix4<double>;

// A zero spacing would flatten an axis and leave the map without an inverse.
double usableSpacing(double spacing) {
    return spacing != 0.0 && std::isfinite(spacing) ? spacing : 1.0;
}

bool isFinite(const Matrix4d& m) {
    for (double element : m.data) {
        if (!std::isfinite(element)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Column i is the step of one sample along buffer axis i; index position 0 lies half a step
// before the centre of sample 0, which is `first`.
Matrix4d indexToPatient(const VolumeRecord& record) {
    Matrix4d map;
    for (int r = 0; r < 3; ++r) {
        // With a first centre at x = 10 and a step of 2 along x, the corner is 9, and index 0.5
        // gives 10 again.
        double corner = record.first[r];
        for (int axis = 0; axis < 3; ++axis) {
            const double step = record.axes[axis][r] * usableSpacing(record.space[axis]);
            map.at(axis, r) = step;
            corner -= 0.5 * step;
        }
        map.at(3, r) = corner;
    }
    return map;
}

std::optional<Matrix4d> referenceToFloatingIndex(const Matrix4d& patientMap,
                                                 const VolumeRecord& reference,
                                                 const VolumeRecord& floating) {
    const Matrix4d floatingIndexToPatient = indexToPatient(floating);
    if (floatingIndexToPatient.det() == 0.0) {
        return std::nullopt;
    }
    const Matrix4d map =
        floatingIndexToPatient.inverse() * (patientMap * indexToPatient(reference));
    // Catches overflow and NaN, which the comparison of the determinant with 0 lets through.
    if (!isFinite(map)) {
        return std::nullopt;
    }
    return map;
}
