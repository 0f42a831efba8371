#include "render/volumeMeasures.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Raw sample value below which the reference volume starts hidden as noise.
const int kStartThreshold = 23;

// Physical length of the volume along an axis, in mm.  Some enhanced files report a negative
// slice spacing and some none at all: the magnitude is taken, and a spacing that gives no
// finite, positive float length (0, NaN, or far out of range) counts as 1 mm, so that the scale
// factors never turn the box inside out, flat or infinite.
float axisExtent(const VolumeRecord& record, int axis) {
    const double count = axisCount(record, axis);
    const double extent = count * std::fabs(record.space[axis]);
    return float(extent >= FLT_MIN && extent <= FLT_MAX ? extent : count);
}

} // namespace

int axisCount(const VolumeRecord& record, int axis) {
    return std::max(int(record.dims[axis]), 1);
}

SampleCounts countsOf(const VolumeRecord& record) {
    return {axisCount(record, 0), axisCount(record, 1), axisCount(record, 2)};
}

void setScaleFactors(const VolumeRecord& record, float factors[4]) {
    float extent[3];
    for (int i = 0; i < 3; ++i) {
        extent[i] = axisExtent(record, i);
    }
    const float maxDimension = std::max({extent[0], extent[1], extent[2]});
    for (int i = 0; i < 3; ++i) {
        factors[i] = extent[i] / maxDimension;
    }
    factors[3] = 1.0f;
}

void setSampleCounts(const VolumeRecord& record, float counts[4]) {
    for (int i = 0; i < 3; ++i) {
        counts[i] = float(axisCount(record, i));
    }
    counts[3] = 1.0f;
}

Equalize::Samples samplesOf(const VolumeRecord& record) {
    return {axisCount(record, 0), axisCount(record, 1), axisCount(record, 2), record.buffer,
            record.nbitsalloc,    record.umin,          record.umax};
}

int startThreshold(const VolumeRecord& record) {
    const Equalize::Samples samples = samplesOf(record);
    const int64_t index = int64_t(kStartThreshold) - Equalize::MapBase(samples);
    const bool withinMap = index >= 0 && index < int64_t(Equalize::MapLength(samples));
    return withinMap ? kStartThreshold : record.umin;
}

// The GPU normalizes a texel by the largest value of its type, 255 or 65535, which is also the
// top of the map: dividing the map entry by the same number keeps the threshold on the
// texels' scale.
float normalizedThreshold(const VolumeRecord& record, const unsigned int* map, int value) {
    const Equalize::Samples samples = samplesOf(record);
    const double top = std::pow(2.0, Equalize::LevelBits(samples)) - 1.0;
    return float(double(map[Equalize::MapIndex(samples, value)]) / top);
}
