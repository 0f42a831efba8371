#pragma once

#include "render/boxFilter.h"
#include "render/equalize.h"
#include "volume/volumeRecord.h"

// What the renderer reads off a volume record without its samples: its sample counts, its
// proportions, its samples as the equalization reads them and where a sample value lies on the
// scale of its equalized texels.

// A single-frame record reports 0 slices; it is measured and uploaded as one.
int axisCount(const VolumeRecord& record, int axis);
SampleCounts countsOf(const VolumeRecord& record);

// The record's physical extent along x, y and z over its longest extent, and 1: the
// proportions of the box the volume fills inside the -1..1 cube.
void setScaleFactors(const VolumeRecord& record, float factors[4]);
// The sample counts along x, y and z, and 1.
void setSampleCounts(const VolumeRecord& record, float counts[4]);

Equalize::Samples samplesOf(const VolumeRecord& record);

// The noise threshold the first frame uses, a sample value: 23, or for a reference volume whose
// values all lie below it its smallest value, so that it does not start with everything hidden.
int startThreshold(const VolumeRecord& record);
// Where the sample value `value` lies on the texels' scale, 0 .. 1, by the record's
// equalization map; values outside the map take its nearest end.
float normalizedThreshold(const VolumeRecord& record, const unsigned int* map, int value);
