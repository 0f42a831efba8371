#pragma once

#include "base/refusal.h"
#include "base/vmath.h"
#include "registration/dicomRegistrationObject.h"
#include "registration/registration.h"
#include "volume/volumeRecord.h"

#include <optional>
#include <string>

// A DICOM Spatial Registration object made the viewer's registration: each volume is found in
// it by its Frame of Reference UID, and the two matrices that take the volumes' patient points
// to the object's frame relate the volumes to each other.

struct FrameToFrame {
    // Takes a point of the reference volume's frame to the floating volume's (LPS mm).
    vmath::Matrix4<double> map;
    // How the object registers each volume's frame: its matrix type, or IDENTITY for the
    // object's own frame.  "reference RIGID, floating AFFINE".
    std::string types;
};

// Nothing, with *refusal written, when a volume has no Frame of Reference UID, the object
// registers neither its frame nor is in it, or the floating volume's matrix cannot be inverted.
std::optional<FrameToFrame> relateFrames(const SpatialRegistration& registration,
                                         const std::string& referenceFrame,
                                         const std::string& floatingFrame, Refusal* refusal);

// Reads the Spatial Registration object `bytes`, the content of the file at `path`, and writes
// one line ("DICOM spatial registration: " and how it registers each volume), then the echo of
// the registration as for an ITK file (registrationOfPatientMap).  Nothing, with one line on
// standard error naming the file and the reason, when the object is refused or does not relate
// the two volumes.
std::optional<Registration> readDicomRegistration(const std::string& bytes, const char* path,
                                                  const VolumeRecord& reference,
                                                  const VolumeRecord& floating);
