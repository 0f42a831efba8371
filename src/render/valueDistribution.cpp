#include "render/valueDistribution.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

size_t sampleCount(const Equalize::Samples& samples) {
    if (samples.dimx <= 0 || samples.dimy <= 0 || samples.dimz <= 0) {
        return 0;
    }
    return size_t(samples.dimx) * size_t(samples.dimy) * size_t(samples.dimz);
}

// The value of element i: one byte for 8 bits allocated, else 16 bits, read as two's
// complement when the volume holds negative values.
int32_t elementAt(const Equalize::Samples& samples, size_t i) {
    if (samples.nbitsalloc == 8) {
        const uint8_t byte = reinterpret_cast<const uint8_t*>(samples.buffer)[i];
        return samples.umin < 0 ? int32_t(int8_t(byte)) : int32_t(byte);
    }
    const uint16_t word = reinterpret_cast<const uint16_t*>(samples.buffer)[i];
    return samples.umin < 0 ? int32_t(int16_t(word)) : int32_t(word);
}

} // namespace

ValueDistribution::ValueDistribution(const Equalize::Samples& samples, double slope,
                                     double intercept)
    : slope_(slope), intercept_(intercept), lowest_(std::min(samples.umin, samples.umax)),
      highest_(std::max(samples.umin, samples.umax)),
      counts_(size_t(int64_t(highest_) - lowest_ + 1), 0) {
    const size_t count = sampleCount(samples);
    for (size_t i = 0; i < count; ++i) {
        // A value outside the record's range (the range is the import's promise, not the
        // buffer's) counts at the nearest end rather than outside the counts.
        const int32_t value = std::clamp(elementAt(samples, i), lowest_, highest_);
        ++counts_[size_t(value - lowest_)];
    }
}

double ValueDistribution::percentile(double fraction, bool aboveZeroOnly) const {
    // A negative slope turns the order of the samples round; the import never writes one.
    size_t first = 0;
    if (aboveZeroOnly) {
        while (first < counts_.size() && realOf(sampleOf(first)) <= 0.0) {
            ++first;
        }
    }
    const uint64_t total =
        std::accumulate(counts_.begin() + std::ptrdiff_t(first), counts_.end(), uint64_t(0));
    if (total == 0) {
        return smallest();
    }
    const double wanted = std::clamp(fraction, 0.0, 1.0) * double(total);
    uint64_t below = 0;
    for (size_t k = first; k < counts_.size(); ++k) {
        below += counts_[k];
        if (double(below) >= wanted && counts_[k] > 0) {
            return realOf(sampleOf(k));
        }
    }
    return largest();
}

double ValueDistribution::otsuThreshold() const {
    const uint64_t total = std::accumulate(counts_.begin(), counts_.end(), uint64_t(0));
    if (total == 0) {
        return smallest();
    }
    double sumAll = 0.0;
    for (size_t k = 0; k < counts_.size(); ++k) {
        sumAll += double(k) * double(counts_[k]);
    }
    double bestVariance = -1.0;
    size_t bestSplit = 0;
    uint64_t lowerCount = 0;
    double lowerSum = 0.0;
    // Split k: values below k form the lower class.
    for (size_t k = 1; k < counts_.size(); ++k) {
        lowerCount += counts_[k - 1];
        lowerSum += double(k - 1) * double(counts_[k - 1]);
        const uint64_t upperCount = total - lowerCount;
        if (lowerCount == 0 || upperCount == 0) {
            continue;
        }
        const double lowerMean = lowerSum / double(lowerCount);
        const double upperMean = (sumAll - lowerSum) / double(upperCount);
        const double variance = double(lowerCount) * double(upperCount) * (lowerMean - upperMean) *
                                (lowerMean - upperMean);
        if (variance > bestVariance) {
            bestVariance = variance;
            bestSplit = k;
        }
    }
    return realOf(sampleOf(bestSplit));
}
