#pragma once

#include "registration/registrationMatrixFile.h"
#include "volume/volumeRecord.h"

#include <optional>
#include <string>

// An ITK transform file as the viewer's registration: the transform, which takes a point of the
// reference volume to the floating volume in LPS millimetres, composed with both volumes'
// geometry into the map of sample index positions that the ray caster takes.

// Whether a registration file's bytes are an ITK transform file (its text format, or the MATLAB
// format of its binary ".mat" files) or an elastix transform parameter file, whose transforms
// are ITK's.
bool isItkTransformFile(const std::string& bytes);

// Reads the ITK transform file at `path`, whose bytes are `text`, and writes one line naming the
// transform read ("ITK transform: " or "elastix transform: " and its type), then echoes the
// registration matrix as a matrix file would hold it ("Co-register matrix" and four lines).  When
// the transform is the identity while the two volumes' Frames of Reference differ or one is
// unknown, writes one warning line on standard error and goes on.  Nothing, with one line on
// standard error naming the file and the reason, when the file is refused or the volumes cannot be
// related.
std::optional<RegistrationMatrix> readItkRegistration(const std::string& text, const char* path,
                                                      const VolumeRecord* reference,
                                                      const VolumeRecord* floating);
