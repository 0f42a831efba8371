/*
 * Turns a transform that has already been read into a registration of two volumes. An absent
 * transform passes through as no registration. Otherwise its type is printed, an identity map is
 * checked against the volumes' frames of reference, and the map goes on to
 * registrationOfPatientMap, which brings in the volumes' geometry and may still refuse it.
 */
#include "registration/itkRegistration.h"

#include "registration/patientRegistration.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using Matrix4d = vmath::Matrix4<double>;

// Far below anything a registration means: a rotation of 1e-9 radians moves a point 1 m from
// the centre by a micrometre.
const double kIdentityTolerance = 1e-9;

// The tolerance is absolute and the same for translations as for rotations: an element off by
// 1e-10 passes, one off by 1e-8 does not. Relies on a default-constructed Matrix4 being the
// identity.
bool isIdentity(const Matrix4d& map) {
    const Matrix4d identity;
    for (int k = 0; k < 16; ++k) {
        if (std::fabs(map.data[k] - identity.data[k]) > kIdentityTolerance) {
            return false;
        }
    }
    return true;
}

std::string uidOrNone(const VolumeRecord& record) {
    return record.frameuid[0] != '\0' ? std::string(record.frameuid) : std::string("none");
}

// The identity relates two volumes only when the scanner measured both in one frame.
void warnOfUnsharedFrame(const char* path, const VolumeRecord& reference,
                         const VolumeRecord& floating) {
    // Two empty UIDs would compare equal, so the reference's is tested first: volumes without a
    // UID count as unshared.
    const bool shared =
        reference.frameuid[0] != '\0' && std::strcmp(reference.frameuid, floating.frameuid) == 0;
    if (!shared) {
        std::cerr << "Warning: " << path
                  << " holds the identity, but the volumes do not share a Frame of Reference "
                     "(reference "
                  << uidOrNone(reference) << ", floating " << uidOrNone(floating)
                  << "): they are placed by their geometry alone" << std::endl;
    }
}

} // namespace

std::optional<Registration> registrationOfTransform(const char* kind,
                                                    const std::optional<ItkTransform>& transform,
                                                    const char* path, const VolumeRecord& reference,
                                                    const VolumeRecord& floating) {
    if (!transform) {
        return std::nullopt;
    }
    std::cout << kind << transform->type << std::endl;
    // The warning does not stop the registration.
    if (isIdentity(transform->map)) {
        warnOfUnsharedFrame(path, reference, floating);
    }
    return registrationOfPatientMap(transform->map, reference, floating, "Transform file", path);
}
