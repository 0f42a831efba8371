#include "render/texelValues.h"

#include <algorithm>
#include <cmath>

TexelValues::TexelValues(double slope, double intercept, int32_t base, uint32_t topTexel)
    : slope_(slope), intercept_(intercept), base_(base), topTexel_(topTexel) {}

TexelValues TexelValues::ofStoredValues(const Equalize::Samples& samples, double slope,
                                        double intercept) {
    const uint32_t top = (uint32_t(1) << Equalize::LevelBits(samples)) - 1;
    return TexelValues(slope, intercept, Equalize::MapBase(samples), top);
}

TexelValues TexelValues::ofEqualizedValues(const Equalize::Samples& samples,
                                           const unsigned int* map, double slope,
                                           double intercept) {
    TexelValues values = ofStoredValues(samples, slope, intercept);
    const uint32_t length = Equalize::MapLength(samples);
    // The map rises with the stored value, and only at values the volume holds, so walking it
    // from the top down to the smallest value held leaves each level with the smallest stored
    // value that reaches it; a level no value reaches takes the next level's value above it,
    // or the largest value.  Values below the smallest one held share its level without being
    // held.
    const uint32_t smallestHeld = Equalize::MapIndex(samples, samples.umin);
    values.storedOfLevel_.assign(size_t(values.topTexel_) + 1, values.base_ + int32_t(length) - 1);
    int32_t above = values.base_ + int32_t(length) - 1;
    uint32_t level = values.topTexel_;
    for (uint32_t k = length; k-- > smallestHeld;) {
        const uint32_t reached = std::min(map[k], values.topTexel_);
        for (; level > reached; --level) {
            values.storedOfLevel_[level] = above;
        }
        values.storedOfLevel_[reached] = values.base_ + int32_t(k);
        above = values.base_ + int32_t(k);
    }
    for (uint32_t below = level; below-- > 0;) {
        values.storedOfLevel_[below] = values.base_ + int32_t(smallestHeld);
    }
    return values;
}

int32_t TexelValues::storedOfTexel(uint32_t texel) const {
    const uint32_t clamped = std::min(texel, topTexel_);
    return equalized() ? storedOfLevel_[clamped] : base_ + int32_t(clamped);
}

double TexelValues::realOfNormalized(double t) const {
    const double position = std::clamp(t, 0.0, 1.0) * topTexel_;
    const uint32_t lower = uint32_t(std::floor(position));
    const uint32_t upper = std::min(lower + 1, topTexel_);
    const double share = position - lower;
    return (1.0 - share) * realOfTexel(lower) + share * realOfTexel(upper);
}
