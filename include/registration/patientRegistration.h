#pragma once

#include "base/vmath.h"
#include "registration/registration.h"
#include "volume/volumeRecord.h"

#include <optional>

// A map of patient points made the viewer's registration, whichever file gave it.

// Composes `patientMap`, which takes a point of the reference volume to the floating volume in
// LPS millimetres, with both volumes' geometry into the registration, and echoes it as a matrix
// file would hold it (echoRegistrationMatrix).  Nothing, with one line on standard error that
// begins with `fileKind` and `path`, when the map and the geometry relate no sample of one volume
// to a single sample of the other; or, with one line, when the registration does not fit in
// single precision (registrationRefusal).
std::optional<Registration> registrationOfPatientMap(const vmath::Matrix4<double>& patientMap,
                                                     const VolumeRecord& reference,
                                                     const VolumeRecord& floating,
                                                     const char* fileKind, const char* path);
