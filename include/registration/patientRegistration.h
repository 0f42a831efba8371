#pragma once

#include "base/vmath.h"
#include "registration/registrationMatrixFile.h"
#include "volume/volumeRecord.h"

#include <optional>

// A map of patient points made the viewer's registration, whichever file gave it.

// Composes `patientMap`, which takes a point of the reference volume to the floating volume in
// LPS millimetres, with both volumes' geometry into the registration matrix, and echoes that as
// a matrix file would hold it ("Co-register matrix" and four lines).  Nothing, with one line on
// standard error that begins with `fileKind` and `path`, when the map and the geometry relate
// no sample of one volume to a single sample of the other.
std::optional<RegistrationMatrix> registrationOfPatientMap(const vmath::Matrix4<double>& patientMap,
                                                           const VolumeRecord& reference,
                                                           const VolumeRecord& floating,
                                                           const char* fileKind, const char* path);
