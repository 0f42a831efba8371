#pragma once

#include "base/vmath.h"
#include "volume/volumeRecord.h"

#include <optional>

// The registration of the floating volume to the reference volume, whichever file gave it: a map
// between the two volumes' sample index positions (volume/volumeGeometry.h: index position x runs
// from 0 to the sample count along each axis, sample k is centred at k + 0.5).

struct Registration {
    // y = referenceToFloating * (x, 1), column vectors: the floating volume's index position y
    // that shows the point of the patient that the reference shows at x.  What the ray caster
    // samples the floating volume through.
    vmath::Matrix4<double> referenceToFloating;
    // Its inverse, which a matrix file holds row by row and the console echoes.  Kept as the file
    // gave it rather than computed back, so that the echo shows the file's own numbers.
    vmath::Matrix4<double> floatingToReference;
};

// Reads the registration file at `path` once, so that it may be a pipe, and tells its format once
// from its bytes: ITK's transform file in text, binary (.mat) or HDF5 (.h5); elastix's transform
// parameter file, in text or TOML, with the files it starts from; a DICOM Spatial Registration
// object; or, for a file of no other format, sixteen numbers, floatingToReference row by row.
// The transform of the first three, which takes points of the reference volume to the floating
// volume in patient millimetres, is composed with both volumes' geometry.  Writes one line naming
// the transform read ("ITK transform: AffineTransform_double_3_3"), then echoes the registration
// as a matrix file holds it ("Co-register matrix" and four lines).  A matrix file of fewer than
// sixteen numbers leaves the other elements of current.floatingToReference as they are.  Nothing,
// with one line on standard error, when the file is missing or cannot be read, is refused, relates
// no sample of one volume to a single sample of the other, or gives a map or inverse that does
// not fit in single precision.
std::optional<Registration> readRegistration(const char* path, const VolumeRecord& reference,
                                             const VolumeRecord& floating,
                                             const Registration& current);

// A map of a Registration in single precision, as the GL takes it: every element fits.
vmath::Matrix4f singlePrecision(const vmath::Matrix4<double>& map);

// A map kept in single precision, as a Registration holds it.
vmath::Matrix4<double> doublePrecision(const vmath::Matrix4f& map);
