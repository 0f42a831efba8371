#pragma once

#include "registration/itkLinearTransforms.h"
#include "registration/registration.h"
#include "volume/volumeRecord.h"

#include <optional>

// The transform of an ITK transform file, or of an elastix file, whose transforms are ITK's, as
// the viewer's registration: the transform, which takes a point of the reference volume to the
// floating volume in LPS millimetres, composed with both volumes' geometry into the map of sample
// index positions that the ray caster takes.

// Writes one line naming the transform read from the file at `path`, `kind` and its type ("ITK
// transform: AffineTransform_double_3_3"), then echoes the registration as a matrix file would
// hold it (registrationOfPatientMap).  When the transform is the identity while the two volumes'
// Frames of Reference differ or one is unknown, writes one warning line on standard error and goes
// on.  Nothing when there is no transform, its reader having said why, or with one line on
// standard error naming the file and the reason when the volumes cannot be related.
std::optional<Registration> registrationOfTransform(const char* kind,
                                                    const std::optional<ItkTransform>& transform,
                                                    const char* path, const VolumeRecord& reference,
                                                    const VolumeRecord& floating);
