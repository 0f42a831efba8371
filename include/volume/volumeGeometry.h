#pragma once

#include "base/vmath.h"
#include "volume/volumeRecord.h"

#include <optional>

// Where a volume's samples lie in the patient frame, in the renderer's index space: index
// position x runs from 0 to the sample count along each axis, and sample k is centred at
// x = k + 0.5 (texture coordinate times sample count).

// Index position of `record`'s samples, as the reorientation left them, to LPS millimetres.
// A spacing of 0 or one that is not finite counts as 1 mm, as the renderer measures it.
vmath::Matrix4<double> indexToPatient(const VolumeRecord& record);

// The map of reference index positions to floating index positions that places a point of the
// patient at the same place in both volumes, given `patientMap`, which takes a point of the
// reference (fixed) volume to the floating (moving) volume, both in LPS millimetres.  Nothing
// when the floating volume's geometry places its samples on no grid (an axis of length 0).
std::optional<vmath::Matrix4<double>>
referenceToFloatingIndex(const vmath::Matrix4<double>& patientMap, const VolumeRecord& reference,
                         const VolumeRecord& floating);
