/*
 * Turns the bytes of a DICOM spatial registration into a Registration between a reference and a
 * floating volume. Both volumes are located by their Frame of Reference UID, each giving a matrix
 * into the registration object's own frame, and the two matrices are chained through that shared
 * frame. A step that fails fills a Refusal and returns nothing; readDicomRegistration prints its
 * reason, while relateFrames itself prints nothing.
 */
#include "registration/dicomRegistration.h"

#include "base/printableText.h"
#include "registration/patientRegistration.h"

#include <cmath>
#include <iostream>

namespace {

using Matrix4d = vmath::Matrix4<double>;

struct FrameMatrix {
    Matrix4d matrix; // to the object's frame
    std::string type;
};

// The listed frames are searched first and the first match wins, so an explicit entry for the
// object's own frame takes precedence over the implied identity.
std::optional<FrameMatrix> toObjectFrame(const SpatialRegistration& registration,
                                         const std::string& frame) {
    for (const RegisteredFrame& registered : registration.frames) {
        if (registered.frameOfReferenceUid == frame) {
            return FrameMatrix{registered.matrix, registered.type};
        }
    }
    if (frame == registration.frameOfReferenceUid) {
        return FrameMatrix{Matrix4d(), "IDENTITY"};
    }
    return std::nullopt;
}

std::string registeredFrames(const SpatialRegistration& registration) {
    std::string frames;
    for (const RegisteredFrame& registered : registration.frames) {
        frames += (frames.empty() ? "" : ", ") + registered.frameOfReferenceUid;
    }
    return frames;
}

// Writes to refusal only when it returns nothing. The empty UID is refused before the search,
// since it could otherwise match an entry whose UID is empty too.
std::optional<FrameMatrix> volumeToObjectFrame(const SpatialRegistration& registration,
                                               const char* volume, const std::string& frame,
                                               Refusal* refusal) {
    if (frame.empty()) {
        *refusal = Refusal{std::string("the ") + volume +
                           " volume has no Frame of Reference UID to find in the registration"};
        return std::nullopt;
    }
    std::optional<FrameMatrix> found = toObjectFrame(registration, frame);
    if (!found) {
        *refusal = Refusal{std::string("it does not register the ") + volume +
                           " volume's Frame of Reference " + frame + " (it registers " +
                           registeredFrames(registration) + " to " +
                           registration.frameOfReferenceUid + ")"};
    }
    return found;
}

// A NaN determinant passes the comparison with zero, so the finiteness test is what rejects it.
// There is no tolerance: a tiny non-zero determinant counts as invertible.
bool isInvertible(const Matrix4d& matrix) {
    const double det = matrix.det();
    return det != 0.0 && std::isfinite(det);
}

} // namespace

std::optional<FrameToFrame> relateFrames(const SpatialRegistration& registration,
                                         const std::string& referenceFrame,
                                         const std::string& floatingFrame, Refusal* refusal) {
    const std::optional<FrameMatrix> reference =
        volumeToObjectFrame(registration, "reference", referenceFrame, refusal);
    if (!reference) {
        return std::nullopt;
    }
    const std::optional<FrameMatrix> floating =
        volumeToObjectFrame(registration, "floating", floatingFrame, refusal);
    if (!floating) {
        return std::nullopt;
    }
    // Only the floating matrix gets inverted, so a singular reference matrix is not refused here.
    if (!isInvertible(floating->matrix)) {
        *refusal =
            Refusal{"the matrix of the floating volume's Frame of Reference cannot be inverted"};
        return std::nullopt;
    }
    // Reference to object frame, then back out to the floating frame. With pure shifts along x of
    // 5 for the reference and 2 for the floating volume, the map shifts by 5 - 2 = 3.
    return FrameToFrame{floating->matrix.inverse() * reference->matrix,
                        "reference " + reference->type + ", floating " + floating->type};
}

std::optional<Registration> readDicomRegistration(const std::string& bytes, const char* path,
                                                  const VolumeRecord& reference,
                                                  const VolumeRecord& floating) {
    const std::optional<SpatialRegistration> registration = readSpatialRegistration(bytes, path);
    if (!registration) {
        return std::nullopt;
    }
    Refusal refusal;
    const std::optional<FrameToFrame> related =
        relateFrames(*registration, reference.frameuid, floating.frameuid, &refusal);
    if (!related) {
        // The reason can quote UIDs taken from the file, hence printableText.
        std::cerr << "Registration file " << path << ": " << printableText(refusal.reason)
                  << std::endl;
        return std::nullopt;
    }
    std::cout << "DICOM spatial registration: " << related->types << std::endl;
    return registrationOfPatientMap(related->map, reference, floating, "Registration file", path);
}
